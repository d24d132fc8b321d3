// A real authoritative DNS server (Knot DNS) for tests and benchmarks, on
// 127.0.0.1 at an unprivileged port, UDP and TCP, with its configuration,
// storage and control socket in a fresh temporary directory.
//
// Every NAME.zone file of the zone directory is served as zone NAME. Zones
// listed as failing are configured without any data, so the server answers
// SERVFAIL for every name in them. The server is stopped, and waited for,
// by Stop() or the destructor.

#ifndef VELMORA_TESTS_SUPPORT_DNS_TEST_SERVER_H_
#define VELMORA_TESTS_SUPPORT_DNS_TEST_SERVER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

// The folder of the shared test zones (tests/resolve/zones).
std::string TestZoneDirectory();

// The start of a zone file for zone `origin` ("many.test"), for a test that
// writes a zone of its own: $ORIGIN, $TTL, the SOA and NS records and the
// name server's address. Records relative to the origin follow.
std::string ZoneFileHead(const std::string& origin);

class DnsTestServer {
 public:
  DnsTestServer() = default;
  ~DnsTestServer();

  DnsTestServer(const DnsTestServer&) = delete;
  DnsTestServer& operator=(const DnsTestServer&) = delete;

  // Starts serving and returns once every zone answers its SOA question.
  // `port` 0 picks a free port. False with Error() on failure.
  bool Start(const std::string& zoneDirectory,
             const std::vector<std::string>& failingZones = {},
             uint16_t port = 0);
  // Stops the server and waits for its process to end.
  void Stop();
  // Stops and starts again on the same port with the same zones.
  bool Restart();

  bool Running() const { return pid_ > 0; }
  uint16_t Port() const { return port_; }
  // "127.0.0.1:PORT", as a DNS client takes it.
  std::string Address() const;
  const std::string& Error() const { return error_; }

  // A statistics counter of the running server, such as
  // "query-type[MX]", "request-protocol[udp4]", "request-protocol[tcp4]"
  // or "server-operation[query]"; 0 when it has not counted yet, -1 when
  // the server cannot be asked. Counts accumulate from Start (including
  // the readiness probes); compare values before and after.
  int64_t Counter(const std::string& name) const;
  // All questions received so far, over UDP and TCP.
  int64_t QuestionsReceived() const {
    return Counter("server-operation[query]");
  }

 private:
  bool Launch();
  bool WaitUntilServing();
  bool Fail(const std::string& message);

  std::string workDir_;
  std::string zoneDir_;
  std::vector<std::string> zones_;
  std::vector<std::string> failingZones_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

// A UDP socket on 127.0.0.1 that receives questions and never answers:
// a server that has gone silent. Nothing listens on the TCP port.
class SilentDnsServer {
 public:
  SilentDnsServer();
  ~SilentDnsServer();
  SilentDnsServer(const SilentDnsServer&) = delete;
  SilentDnsServer& operator=(const SilentDnsServer&) = delete;

  bool Ok() const { return fd_ >= 0; }
  uint16_t Port() const { return port_; }
  std::string Address() const;
  // Datagrams that arrived so far (reads what is waiting, never blocks).
  int Received();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  int received_ = 0;
};

// A port on 127.0.0.1 that nothing listens on, UDP or TCP, at the time of
// the call.
uint16_t UnusedPort();

// Sends one question over UDP to 127.0.0.1:`port` and returns the RCODE of
// the answer, or -1 when none came within `timeoutMs`.
int ProbeDns(uint16_t port, const std::string& name, uint16_t type,
             int timeoutMs);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_DNS_TEST_SERVER_H_
