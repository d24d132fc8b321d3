// Whole sorts of a list whose domains the DNS server refuses in part: what a
// refused name costs a run. Not a test and not run by CI; see
// bench/README.md.
//
//   build/refused_sort [--lines N] [--shape frequent|scattered]
//                      [--threads 1,32] [--repeat R] [--cli PATH[,PATH]]
//
// It writes a list of N lines (default 300,000) and serves a small zone
// with Knot on 127.0.0.1:
// - frequent: the lines go round 11 domains, 10 in the zone and one
//   outside it, which the server refuses;
// - scattered: 5% of the lines are on 400 domains outside the zone, the
//   rest on 10 in it.
// Then it times `velmora-cli sort --mode 0 --delay-ms 0` at each thread
// count, R times, alternating the executables given with --cli (default:
// the velmora-cli beside this program), each with its own Country.mmdb and
// rulepack.json, and prints one line per run: executable, threads, wall
// seconds, exit status.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/dns_test_server.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  uint64_t lines = 300000;
  std::string shape = "frequent";
  std::vector<int> threads = {1, 32};
  int repeat = 3;
  std::vector<std::string> clis;
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--lines") {
      options->lines = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "--shape" &&
               (value == "frequent" || value == "scattered")) {
      options->shape = value;
    } else if (name == "--threads") {
      options->threads.clear();
      for (const std::string& t : Split(value)) {
        options->threads.push_back(std::atoi(t.c_str()));
      }
    } else if (name == "--repeat") {
      options->repeat = std::atoi(value.c_str());
    } else if (name == "--cli") {
      options->clis = Split(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options->lines > 0 && options->repeat > 0;
}

std::string OwnDirectory() {
  return fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

// Ten names with an exchanger in the Netherlands, by the shipped database.
std::string Zone() {
  return "$ORIGIN bench.test.\n"
         "$TTL 3600\n"
         "@ SOA ns hostmaster 1 3600 600 86400 300\n"
         "@ NS ns\n"
         "ns A 127.0.0.1\n"
         "mx A 193.0.6.139\n"
         "*.nl MX 10 mx\n";
}

std::string Domain(uint64_t i, const std::string& shape) {
  if (shape == "frequent") {
    if (i % 11 == 10) return "refused.example";
    return "d" + std::to_string(i % 11) + ".nl.bench.test";
  }
  if (i % 20 == 0) return "r" + std::to_string((i / 20) % 400) + ".example";
  return "d" + std::to_string(i % 10) + ".nl.bench.test";
}

// Runs one sort; its wall seconds, or a negative number when it could not
// start.
double Sort(const std::string& cli, const std::string& app,
            const std::string& server, int threads, const std::string& list,
            const std::string& work, int* exitCode) {
  std::vector<std::string> args = {cli,      "--app-dir", app,
                                   "--dns-server", server, "sort",
                                   "--mode",   "0",         "--threads",
                                   std::to_string(threads), "--delay-ms",
                                   "0",        "--quiet",   list};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out = work + "/sort.out";
  const std::string err = work + "/sort.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The next run starts from an empty result directory.
  for (const auto& entry : fs::directory_iterator(app)) {
    if (entry.is_directory()) fs::remove_all(entry.path());
  }
  return seconds;
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: refused_sort [--lines N] [--shape frequent|scattered]"
                 " [--threads 1,32] [--repeat R] [--cli PATH[,PATH]]\n");
    return 2;
  }
  if (options.clis.empty()) options.clis = {OwnDirectory() + "velmora-cli"};
  char pattern[] = "/tmp/refused-sort-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string work = pattern;
  const std::string zones = work + "/zones";
  const std::string list = work + "/list.txt";
  fs::create_directories(zones);
  std::ofstream(zones + "/bench.test.zone") << Zone();
  {
    std::ofstream out(list, std::ios::binary);
    for (uint64_t i = 0; i < options.lines; ++i) {
      out << 'u' << i << '@' << Domain(i, options.shape) << '\n';
    }
  }
  // Each executable with the database and rules beside it.
  std::vector<std::string> apps;
  for (size_t i = 0; i < options.clis.size(); ++i) {
    const std::string app = work + "/app" + std::to_string(i);
    fs::create_directories(app);
    const fs::path beside = fs::path(options.clis[i]).parent_path();
    for (const char* file : {"Country.mmdb", "rulepack.json"}) {
      fs::copy_file(beside / file, app + "/" + file);
    }
    apps.push_back(app);
  }
  testing::DnsTestServer server;
  if (!server.Start(zones)) {
    std::fprintf(stderr, "refused_sort: %s\n", server.Error().c_str());
    return 1;
  }
  std::printf("refused_sort: %llu lines, %s\n",
              static_cast<unsigned long long>(options.lines),
              options.shape.c_str());
  for (int round = 0; round < options.repeat; ++round) {
    for (int threads : options.threads) {
      for (size_t i = 0; i < options.clis.size(); ++i) {
        int exitCode = -1;
        const double seconds = Sort(options.clis[i], apps[i], server.Address(),
                                    threads, list, work, &exitCode);
        std::printf("%s\tthreads %d\t%.2f s\texit %d\n",
                    options.clis[i].c_str(), threads, seconds, exitCode);
        std::fflush(stdout);
      }
    }
  }
  server.Stop();
  fs::remove_all(work);
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Main(argc, argv); }
