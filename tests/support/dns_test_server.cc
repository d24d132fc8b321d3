#include "support/dns_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/sockets.h"

namespace velmora::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);

// Searches PATH first, then the sbin folders, where daemons are often installed though a plain
// user's PATH may leave them out. Gives an empty string when nothing executable is found.
std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// Port 0 lets the kernel choose; LocalPort then tells which one it was. The caller owns the
// descriptor, and -1 means the socket or the bind failed.
int BoundSocket(int type, uint16_t port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = Loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses the effective ids, so knotd is told to run as whoever runs the test. Empty when either id
// has no name, and Launch then leaves the user line out.
std::string UserAndGroup() {
  const passwd* user = getpwuid(geteuid());
  const group* grp = getgrgid(getegid());
  if (user == nullptr || grp == nullptr) return std::string();
  return std::string(user->pw_name) + ":" + grp->gr_name;
}

}  // namespace

std::string TestZoneDirectory() { return VELMORA_TEST_ZONE_DIR; }

// Takes the origin without its final dot, which is added here: "a.test" gives "$ORIGIN a.test."
// and a name server ns.a.test at 127.0.0.1. Records appended after this head may use names
// relative to the origin and inherit the TTL of 3600.
std::string ZoneFileHead(const std::string& origin) {
  return "$ORIGIN " + origin +
         ".\n$TTL 3600\n"
         "@ SOA ns hostmaster 1 3600 600 86400 300\n@ NS ns\n"
         "ns A 127.0.0.1\n";
}

// The TCP socket stays open while the same number is tried for UDP, so the port was free for both
// at one moment. Both are closed before returning, so another program can still take it, which is
// why Start tries again. Returns 0 on failure.
uint16_t UnusedPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int tcp = BoundSocket(SOCK_STREAM, 0);
    if (tcp < 0) return 0;
    const uint16_t port = LocalPort(tcp);
    const int udp = BoundSocket(SOCK_DGRAM, port);
    close(tcp);
    if (udp >= 0) {
      close(udp);
      return port;
    }
  }
  return 0;
}

// Sends one question over UDP and returns the response code of the answer (0 to 15), or -1 when
// none came in time. Labels must be at most 63 bytes, since each length is written as a single
// byte without a check.
int ProbeDns(uint16_t port, const std::string& name, uint16_t type,
             int timeoutMs) {
  std::string message;
  const uint16_t id = static_cast<uint16_t>(std::random_device()());
  const unsigned char header[12] = {static_cast<unsigned char>(id >> 8),
                                    static_cast<unsigned char>(id),
                                    0x01,
                                    0x00,
                                    0,
                                    1,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  std::stringstream labels(name);
  std::string label;
  while (std::getline(labels, label, '.')) {
    if (label.empty()) continue;
    message.push_back(static_cast<char>(label.size()));
    message += label;
  }
  message.push_back('\0');
  message.push_back(static_cast<char>(type >> 8));
  message.push_back(static_cast<char>(type & 0xff));
  message.push_back('\0');
  message.push_back('\1');

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = Loopback(port);
  int rcode = -1;
  // Connecting a UDP socket lets the kernel report a closed port as an error from recv, so a probe
  // of a server that is not up yet ends early instead of using its whole timeout.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, message.data(), message.size(), 0) ==
          static_cast<ssize_t>(message.size())) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The deadline is fixed before the loop, so datagrams that are too short or carry another id
    // are passed over without lengthening the wait.
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      unsigned char answer[4096];
      const ssize_t got = recv(fd, answer, sizeof answer, 0);
      if (got < 0) break;  // e.g. refused: nothing listens yet
      if (got >= 12 && answer[0] == header[0] && answer[1] == header[1]) {
        // The response code is the low four bits of the fourth header byte: 0x82 gives 2,
        // SERVFAIL.
        rcode = answer[3] & 0x0f;
        break;
      }
    }
  }
  close(fd);
  return rcode;
}

DnsTestServer::~DnsTestServer() {
  Stop();
  if (!workDir_.empty()) {
    std::error_code ignored;
    fs::remove_all(workDir_, ignored);
  }
}

bool DnsTestServer::Fail(const std::string& message) {
  error_ = message;
  return false;
}

// Zone names come from the file names, so "example.com.zone" serves example.com. With `port` 0 up
// to five ports are tried; a given port gets one try, as the caller relies on that number. After a
// failure no child is left running and the error of the last try remains.
bool DnsTestServer::Start(const std::string& zoneDirectory,
                          const std::vector<std::string>& failingZones,
                          uint16_t port) {
  Stop();
  error_.clear();
  // Kept absolute because Restart writes it into a config again, perhaps after the working
  // directory has changed.
  zoneDir_ = fs::absolute(zoneDirectory).string();
  failingZones_ = failingZones;
  zones_.clear();
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(zoneDir_, code)) {
    const std::string file = entry.path().filename().string();
    const std::string suffix = ".zone";
    if (file.size() > suffix.size() &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
      zones_.push_back(file.substr(0, file.size() - suffix.size()));
    }
  }
  if (code) return Fail("cannot read " + zoneDir_ + ": " + code.message());
  if (zones_.empty()) return Fail("no *.zone file in " + zoneDir_);

  if (workDir_.empty()) {
    char pattern[] = "/tmp/velmora-dns-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return Fail("cannot create a temp folder");
    workDir_ = pattern;
  }
  // A port picked here may be taken by someone else before the server binds
  // it; then try another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = port != 0 ? port : UnusedPort();
    if (port_ == 0) return Fail("no free port on 127.0.0.1");
    // Launch succeeds once the fork does; only WaitUntilServing shows whether knotd could bind the
    // port and load the zones.
    if (Launch() && WaitUntilServing()) return true;
    Stop();
    if (port != 0) break;
  }
  return false;
}

// Reuses the port and zone list of the last Start, which must have come first. Zone files are
// loaded afresh, so edits show, but the folder is not listed again and a newly added file is not
// served.
bool DnsTestServer::Restart() {
  Stop();
  // The port must stay the same, but while the server was down another
  // program on the machine (a parallel test's DNS client) may have been
  // given it as a source port: knotd then ends at once, and the port is
  // free again once that client is done.
  const auto deadline = Clock::now() + kStartTimeout;
  for (;;) {
    error_.clear();
    if (Launch() && WaitUntilServing()) return true;
    Stop();
    // Checked only after a failed try, so a try begun just before the deadline may still use its
    // own full start timeout.
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::string DnsTestServer::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

bool DnsTestServer::Launch() {
  const std::string knotd = FindProgram("knotd");
  if (knotd.empty()) return Fail("knotd not found (install the knot package)");
  const std::string run = workDir_ + "/run";
  const std::string storage = workDir_ + "/storage";
  fs::create_directories(run);
  fs::create_directories(storage);
  const std::string owner = UserAndGroup();

  // The file template matches the names Start cut from the "*.zone" files. With zonefile-sync at
  // -1 and no journal, knotd does not write changes back to the test's zone files. The control
  // socket and the mod-stats module are what Counter reads later.
  std::ofstream conf(workDir_ + "/knot.conf");
  conf << "server:\n"
       << "    rundir: \"" << run << "\"\n"
       << "    pidfile: \"" << run << "/knot.pid\"\n"
       << (owner.empty() ? "" : "    user: " + owner + "\n")
       << "    listen: 127.0.0.1@" << port_ << "\n"
       << "    udp-workers: 1\n"
       << "    tcp-workers: 1\n"
       << "    background-workers: 1\n"
       << "control:\n"
       << "    listen: \"" << run << "/knot.sock\"\n"
       << "log:\n"
       << "  - target: stderr\n"
       << "    any: notice\n"
       << "database:\n"
       << "    storage: \"" << storage << "\"\n"
       << "mod-stats:\n"
       << "  - id: counts\n"
       << "    query-type: on\n"
       << "template:\n"
       << "  - id: default\n"
       << "    storage: \"" << zoneDir_ << "\"\n"
       << "    file: \"%s.zone\"\n"
       << "    zonefile-sync: -1\n"
       << "    zonefile-load: whole\n"
       << "    journal-content: none\n"
       << "    semantic-checks: off\n"
       << "    global-module: mod-stats/counts\n"
       << "zone:\n";
  for (const std::string& zone : zones_) conf << "  - domain: " << zone << "\n";
  // These zones point to files that are not created here, so they are configured but have no data.
  // They are not in zones_ on their own account, so WaitUntilServing does not wait for them.
  for (const std::string& zone : failingZones_) {
    conf << "  - domain: " << zone << "\n"
         << "    file: \"" << workDir_ << "/missing-" << zone << ".zone\"\n";
  }
  // Closed before the check so that an error in flushing the last bytes is seen too, and so that
  // knotd finds the whole file.
  conf.close();
  if (!conf) return Fail("cannot write " + workDir_ + "/knot.conf");

  const std::string config = workDir_ + "/knot.conf";
  const std::string log = workDir_ + "/knotd.log";
  const int logFd =
      open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (logFd < 0) return Fail("cannot write " + log);
  // Built before the fork, so the child only has to call dup2, execv and _exit. Allocating there
  // could hang if another thread held the heap lock at the fork.
  const char* argv[] = {knotd.c_str(), "-c", config.c_str(), nullptr};
  const pid_t pid = fork();
  if (pid < 0) {
    close(logFd);
    return Fail("fork failed");
  }
  if (pid == 0) {
    dup2(logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execv(argv[0], const_cast<char* const*>(argv));
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process; WaitUntilServing then sees the child end.
    _exit(127);
  }
  close(logFd);
  pid_ = pid;
  return true;
}

// Asks each zone for its SOA record until it answers NOERROR, one zone at a time from the back of
// the list. One deadline covers them all.
bool DnsTestServer::WaitUntilServing() {
  constexpr uint16_t kTypeSoa = 6;
  std::vector<std::string> waiting = zones_;
  const auto deadline = Clock::now() + kStartTimeout;
  while (!waiting.empty()) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped by now and its pid may be given to another process, so it is forgotten
      // before Stop could signal it.
      pid_ = -1;
      return Fail("knotd ended at start:\n" +
                  ReadFile(workDir_ + "/knotd.log"));
    }
    if (Clock::now() > deadline) {
      return Fail("knotd did not serve every zone in time:\n" +
                  ReadFile(workDir_ + "/knotd.log"));
    }
    // Zones load in the background after the sockets are bound; until then
    // the server answers SERVFAIL or nothing at all.
    if (ProbeDns(port_, waiting.back(), kTypeSoa, 200) == 0) {
      waiting.pop_back();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return true;
}

// Does nothing without a child, so it can be called repeatedly. waitpid gives 0 while knotd still
// runs; past the timeout SIGKILL, which cannot be caught, lets the blocking wait finish.
void DnsTestServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

// Returns -1 when there is no server or knotc is missing or fails, but 0 when the statistics have
// no such line. `name` must be the full text between "mod-stats." and " = ": for "x", the line
// "mod-stats.x = 12" gives 12.
int64_t DnsTestServer::Counter(const std::string& name) const {
  if (pid_ <= 0) return -1;
  const std::string knotc = FindProgram("knotc");
  if (knotc.empty()) return -1;
  const std::string command =
      knotc + " -s '" + workDir_ + "/run/knot.sock' stats 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  const std::string wanted = "mod-stats." + name + " = ";
  int64_t value = 0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text(line);
    if (text.compare(0, wanted.size(), wanted) == 0) {
      value = std::strtoll(text.c_str() + wanted.size(), nullptr, 10);
    }
  }
  if (pclose(pipe) != 0) return -1;
  return value;
}

SilentDnsServer::SilentDnsServer() {
  fd_ = BoundSocket(SOCK_DGRAM, 0);
  if (fd_ < 0) return;
  port_ = LocalPort(fd_);
  // Non-blocking, so that Received can empty the socket and return instead of waiting for another
  // question.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

SilentDnsServer::~SilentDnsServer() {
  if (fd_ >= 0) close(fd_);
}

std::string SilentDnsServer::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// Questions wait in the socket's receive buffer until this call drains them. The total grows over
// the object's life, and an empty datagram counts as well.
int SilentDnsServer::Received() {
  unsigned char buffer[4096];
  while (fd_ >= 0 && recv(fd_, buffer, sizeof buffer, 0) >= 0) ++received_;
  return received_;
}

}  // namespace velmora::testing
