// What the probe for DNS servers that answer names that do not exist costs
// a run before its first question: the questions it sends and how long the
// run's first question waits for it, against loopback servers of each
// kind. Not a test and not run by CI; see bench/README.md.
//
//   build/name_probe [--repeat R]
//
// Servers: the loopback Knot server of the tests (honest: it refuses the
// random names, which are outside its zones), the same behind the tests'
// relay lying as ISP resolvers do (every name that does not exist gets
// 192.0.2.77 or 2001:db8::77), a UDP socket that never answers (silent),
// and a port where nothing listens. For each, R fresh clients with the
// default options: the probe's questions, its time, and the time of a
// first question asked right after StartNameProbe (which waits for the
// probe), against the same question on a client that was not probed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dns/dns_client.h"
#include "support/delay_proxy.h"
#include "support/dns_test_server.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

std::unique_ptr<dns::DnsClient> NewClient(const std::string& server) {
  dns::DnsClientOptions options;
  options.servers = {server};
  std::unique_ptr<dns::DnsClient> client;
  const Status made = dns::NewDnsClient(options, &client);
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.message().c_str());
    std::exit(1);
  }
  return client;
}

void Measure(const char* kind, const std::string& server, int repeat) {
  for (int i = 0; i < repeat; ++i) {
    std::unique_ptr<dns::DnsClient> probed = NewClient(server);
    const Clock::time_point start = Clock::now();
    probed->StartNameProbe();
    const dns::DnsAnswer first =
        probed->Query("host.velmora.test", dns::kDnsTypeA);
    const double firstMs = MillisecondsSince(start);
    const dns::NameProbeResult result = probed->NameProbe();
    const dns::DnsClientStats stats = probed->Stats();

    std::unique_ptr<dns::DnsClient> plain = NewClient(server);
    const Clock::time_point plainStart = Clock::now();
    (void)plain->Query("host.velmora.test", dns::kDnsTypeA);
    const double plainMs = MillisecondsSince(plainStart);

    std::printf(
        "%-12s probe: %zu questions, %8.1f ms, %zu server(s) rewriting%s%s | "
        "first question after it: %8.1f ms (status %d, %llu sent) | without "
        "a probe: %8.1f ms\n",
        kind, result.questions, result.milliseconds, result.rewriters.size(),
        result.rewriters.empty() ? "" : ", gave ",
        result.rewriters.empty() ? ""
                                 : result.rewriters[0].addresses[0].c_str(),
        firstMs, static_cast<int>(first.status),
        static_cast<unsigned long long>(stats.sent), plainMs);
  }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--repeat R]\n", argv[0]);
      return 2;
    }
  }
  testing::DnsTestServer server;
  if (!server.Start(testing::TestZoneDirectory())) {
    std::fprintf(stderr, "%s\n", server.Error().c_str());
    return 1;
  }
  testing::DelayProxy liar;
  liar.SetRewriteNameErrors("192.0.2.77", "2001:db8::77");
  if (!liar.Start(server.Port(), std::chrono::milliseconds(0))) {
    std::fprintf(stderr, "%s\n", liar.Error().c_str());
    return 1;
  }
  testing::SilentDnsServer silent;
  const std::string nobody =
      "127.0.0.1:" + std::to_string(testing::UnusedPort());

  Measure("honest", server.Address(), repeat);
  Measure("lying", liar.Address(), repeat);
  Measure("silent", silent.Address(), repeat);
  Measure("no listener", nobody, repeat);
  return 0;
}
