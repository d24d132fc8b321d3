// The soak run: one long `velmora-cli sort` against the loopback DNS server
// while faults are injected on a timer, then a check of the result line for
// line against the list. Not a test and not run by CI; see bench/README.md.
//
//   build/soak [--lines N] [--domains D] [--threads T] [--period S]
//              [--work DIR] [--keep]
//
// It writes a list of N lines (default 10,000,000) whose domains are spread
// over D names (default 1,000,000) of a generated zone served by Knot on
// 127.0.0.1 behind a delaying relay, with CSV, junk and TLD-only lines among
// them. Then it runs the sort (T workers, default 200, no pause) with the
// executable's own Country.mmdb and rulepack.json, and every S seconds
// (default 20) injects one fault in turn: the server is killed and started
// again after 2 s, or the relay holds every question for 1.5 s for 5 s.
// Afterwards every line that holds an address must be in exactly one output
// file, as its record, and the printed table must count each once.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "engine/records.h"
#include "platform/file_system.h"
#include "support/delay_proxy.h"
#include "support/dns_test_server.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  uint64_t lines = 10000000;
  uint64_t domains = 1000000;
  int threads = 200;
  int periodSeconds = 20;
  std::string work;
  bool keep = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--lines" && hasValue) {
      options->lines = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--domains" && hasValue) {
      options->domains =
          std::max<uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--threads" && hasValue) {
      options->threads = std::atoi(argv[++i]);
    } else if (arg == "--period" && hasValue) {
      options->periodSeconds = std::max(4, std::atoi(argv[++i]));
    } else if (arg == "--work" && hasValue) {
      options->work = argv[++i];
    } else if (arg == "--keep") {
      options->keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: soak [--lines N] [--domains D] [--threads T] "
                   "[--period S] [--work DIR] [--keep]\n");
      return false;
    }
  }
  return true;
}

// The zone: names under nl., de. and au. have one exchanger each, in the
// Netherlands, Germany (IPv6 only) and Australia by the shipped database;
// names under host. have no MX but an address; names under null. a null MX.
std::string SoakZone() {
  return "$ORIGIN soak.test.\n"
         "$TTL 3600\n"
         "@ SOA ns hostmaster 1 3600 600 86400 300\n"
         "@ NS ns\n"
         "ns A 127.0.0.1\n"
         "mx-nl A 193.0.6.139\n"
         "mx-de AAAA 2a01:4f8::1\n"
         "mx-au A 1.1.1.1\n"
         "*.nl MX 10 mx-nl\n"
         "*.de MX 10 mx-de\n"
         "*.au MX 10 mx-au\n"
         "*.host A 81.169.145.1\n"
         "*.null MX 0 .\n";
}

// Line i of the list. Domains are scattered over the pool so that questions
// keep going out all through the run; every line is different.
std::string ListLine(uint64_t i, uint64_t domains) {
  static const char* const kKinds[] = {"nl", "de", "au", "host", "null"};
  const uint64_t k = (i * 2654435761u) % domains;
  const std::string user = "u" + std::to_string(i);
  switch (i % 16) {
    case 0:
      return "junk line " + std::to_string(i) + " without an address";
    case 1:
      // Outside the zone: the server refuses, the TLD decides.
      return user + "@shop" + std::to_string(k) + ".fr";
    case 2:
      return "\"Name " + std::to_string(i) + "\",\"" + user + "@d" +
             std::to_string(k) + "." + kKinds[k % 5] + ".soak.test\",extra";
    case 3:
      return "   ";
    default:
      return user + "@d" + std::to_string(k) + "." + kKinds[k % 5] +
             ".soak.test";
  }
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The record the sort must write for `line`, when it holds an address.
bool ExpectedRecord(std::string line, std::string* record) {
  TrimInPlace(&line);
  if (line.empty()) return false;
  const AddressField field = LocateAddress(line);
  std::string domain;
  if (!DomainOf(AddressAt(line, field), &domain)) return false;
  *record = OutputRecord(std::move(line), field);
  return true;
}

std::string OwnDirectory() {
  const std::string exe = platform::ExecutablePath();
  return exe.substr(0, exe.rfind('/') + 1);
}

// The faults, one per period in turn, until Stop.
class FaultTimer {
 public:
  FaultTimer(testing::DnsTestServer* server, testing::DelayProxy* proxy,
             int periodSeconds)
      : server_(server), proxy_(proxy), period_(periodSeconds) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FaultTimer() { Stop(); }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  int restarts() const { return restarts_; }
  int slowPeriods() const { return slowPeriods_; }
  int64_t questions() const { return questions_ + Current(); }

 private:
  int64_t Current() const {
    const int64_t n = server_->QuestionsReceived();
    return n > 0 ? n : 0;
  }

  // Sleeps `duration` unless stopped first; false when stopped.
  bool Sleep(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
  }

  void Run() {
    for (int round = 0;; ++round) {
      if (!Sleep(std::chrono::seconds(period_))) return;
      if (round % 2 == 0) {
        questions_ += Current();
        server_->Stop();
        std::fprintf(stderr, "soak: server killed\n");
        Sleep(std::chrono::seconds(2));
        if (!server_->Restart()) {
          std::fprintf(stderr, "soak: restart failed: %s\n",
                       server_->Error().c_str());
          return;
        }
        ++restarts_;
        std::fprintf(stderr, "soak: server back\n");
      } else {
        proxy_->SetDelay(std::chrono::milliseconds(1500));
        std::fprintf(stderr, "soak: slow period\n");
        Sleep(std::chrono::seconds(5));
        proxy_->SetDelay(std::chrono::milliseconds(0));
        ++slowPeriods_;
        std::fprintf(stderr, "soak: quick again\n");
      }
    }
  }

  testing::DnsTestServer* server_;
  testing::DelayProxy* proxy_;
  const int period_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::atomic<int> restarts_{0};
  std::atomic<int> slowPeriods_{0};
  std::atomic<int64_t> questions_{0};
  std::thread thread_;
};

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.work.empty()) {
    char pattern[] = "/tmp/velmora-soak-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    options.work = pattern;
  }
  const std::string work = fs::absolute(options.work).string();
  const std::string app = work + "/app";
  const std::string zones = work + "/zones";
  const std::string list = work + "/list.txt";
  fs::create_directories(app);
  fs::create_directories(zones);
  const std::string own = OwnDirectory();
  for (const char* file : {"Country.mmdb", "rulepack.json"}) {
    fs::copy_file(own + file, app + "/" + file,
                  fs::copy_options::overwrite_existing);
  }
  std::ofstream(zones + "/soak.test.zone") << SoakZone();

  std::printf("soak: writing %llu lines over %llu domains\n",
              static_cast<unsigned long long>(options.lines),
              static_cast<unsigned long long>(options.domains));
  {
    std::ofstream out(list, std::ios::binary);
    std::string batch;
    for (uint64_t i = 0; i < options.lines; ++i) {
      batch += ListLine(i, options.domains);
      batch += '\n';
      if (batch.size() > (1 << 20)) {
        out << batch;
        batch.clear();
      }
    }
    out << batch;
  }

  testing::DnsTestServer server;
  if (!server.Start(zones)) {
    std::fprintf(stderr, "soak: %s\n", server.Error().c_str());
    return 1;
  }
  testing::DelayProxy proxy;
  if (!proxy.Start(server.Port(), std::chrono::milliseconds(0))) {
    std::fprintf(stderr, "soak: %s\n", proxy.Error().c_str());
    return 1;
  }

  const std::string cli = own + "velmora-cli";
  std::vector<std::string> args = {cli,
                                   "--app-dir",
                                   app,
                                   "--dns-server",
                                   proxy.Address(),
                                   "sort",
                                   "--mode",
                                   "0",
                                   "--threads",
                                   std::to_string(options.threads),
                                   "--delay-ms",
                                   "0",
                                   "--quiet",
                                   list};
  std::vector<char*> argvChild;
  for (std::string& arg : args) argvChild.push_back(arg.data());
  argvChild.push_back(nullptr);
  const std::string outPath = work + "/sort.out";
  const std::string errPath = work + "/sort.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::printf("soak: sorting with %d threads through %s\n", options.threads,
              proxy.Address().c_str());
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argvChild.data(),
                  environ) != 0) {
    std::fprintf(stderr, "soak: cannot start %s\n", cli.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  FaultTimer faults(&server, &proxy, options.periodSeconds);
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  faults.Stop();
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  // The check, line for line: the records the list calls for against the
  // records in the output files, as multisets of hashes.
  std::vector<uint64_t> expected;
  expected.reserve(options.lines);
  {
    std::ifstream in(list, std::ios::binary);
    std::string line, record;
    while (std::getline(in, line)) {
      if (ExpectedRecord(line, &record)) expected.push_back(Fnv1a(record));
    }
  }
  std::string resultDir;
  {
    std::ifstream err(errPath);
    std::string line;
    const std::string marker = "Result directory: ";
    while (std::getline(err, line)) {
      if (line.rfind(marker, 0) == 0) resultDir = line.substr(marker.size());
    }
  }
  std::vector<uint64_t> found;
  found.reserve(expected.size());
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(resultDir)) {
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    size_t begin = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", begin)) {
      found.push_back(Fnv1a(text.substr(begin, at - begin)));
      begin = at + 2;
    }
    if (begin != text.size()) {
      std::printf("soak: %s ends in half a record\n", entry.path().c_str());
    }
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  std::vector<uint64_t> missing, extra;
  std::set_difference(expected.begin(), expected.end(), found.begin(),
                      found.end(), std::back_inserter(missing));
  std::set_difference(found.begin(), found.end(), expected.begin(),
                      expected.end(), std::back_inserter(extra));
  uint64_t tableTotal = 0;
  {
    std::ifstream out(outPath);
    std::string line;
    std::getline(out, line);  // header
    while (std::getline(out, line)) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) {
        tableTotal += std::strtoull(line.c_str() + tab + 1, nullptr, 10);
      }
    }
  }

  std::printf(
      "soak: exit %d after %.1f s (%.0f lines/s), peak RSS %.1f MB\n"
      "soak: faults: %d server restarts, %d slow periods; %lld questions "
      "reached the server\n"
      "soak: %llu lines, %zu with an address; %zu records in %zu files; "
      "table total %llu\n"
      "soak: missing %zu, extra or duplicate %zu\n",
      exitCode, seconds, static_cast<double>(options.lines) / seconds,
      static_cast<double>(usage.ru_maxrss) / 1024.0, faults.restarts(),
      faults.slowPeriods(), static_cast<long long>(faults.questions()),
      static_cast<unsigned long long>(options.lines), expected.size(),
      found.size(), files, static_cast<unsigned long long>(tableTotal),
      missing.size(), extra.size());
  std::ifstream table(outPath);
  std::printf("%s", std::string((std::istreambuf_iterator<char>(table)),
                                std::istreambuf_iterator<char>())
                        .c_str());
  const bool ok = exitCode == 0 && missing.empty() && extra.empty() &&
                  tableTotal == expected.size();
  std::printf("soak: %s\n", ok ? "PASSED" : "FAILED");
  if (!options.keep) fs::remove_all(work);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Main(argc, argv); }
