// Resolutions per second through the DNS client against the loopback Knot
// server, with the answer cache cold (every name new) and warm (every name
// answered before), at several caller thread counts.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "dns/dns_client.h"
#include "support/dns_test_server.h"

namespace {

using velmora::platform::DnsClient;
using velmora::platform::DnsStatus;
using velmora::platform::kDnsTypeA;

std::unique_ptr<DnsClient> client;
// Shared by all threads and never set back, so no cold name repeats, not even when the benchmark
// runs again with another thread count or iteration count.
std::atomic<uint64_t> nextName{0};
constexpr int kWarmNames = 1000;

std::string WarmName(int i) {
  return "warm" + std::to_string(i) + ".bench.velmora.test";
}

void BM_ResolveCold(benchmark::State& state) {
  uint64_t failures = 0;
  for (auto _ : state) {
    const std::string name =
        "cold" + std::to_string(nextName.fetch_add(1)) + ".bench.velmora.test";
    // A failed query still counts as an item below; a failures counter above zero tells that the
    // rate includes some.
    if (client->Query(name, kDnsTypeA).status != DnsStatus::kOk) ++failures;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_ResolveWarm(benchmark::State& state) {
  uint64_t failures = 0;
  // Spreads the threads over the warm names: thread 3 starts at warm21, and thread 199 at 1393,
  // which wraps to warm393.
  int i = static_cast<int>(state.thread_index()) * 7;
  for (auto _ : state) {
    if (client->Query(WarmName(i++ % kWarmNames), kDnsTypeA).status !=
        DnsStatus::kOk) {
      ++failures;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
}

// Callers spend their time waiting for answers, so the rate is taken from wall-clock time, not CPU
// time.
BENCHMARK(BM_ResolveCold)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->Threads(200);
BENCHMARK(BM_ResolveWarm)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->Threads(200);

}  // namespace

int main(int argc, char** argv) {
  velmora::testing::DnsTestServer dns;
  if (!dns.Start(velmora::testing::TestZoneDirectory())) {
    std::fprintf(stderr, "cannot start the DNS test server: %s\n",
                 dns.Error().c_str());
    return 1;
  }
  velmora::platform::DnsClientOptions options;
  options.servers = {dns.Address()};
  std::string error;
  client = velmora::platform::NewDnsClient(options, &error);
  if (!client) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Asks every warm name once before any timing, through the same client the benchmarks use, so
  // these 1000 queries are not part of a measured rate.
  for (int i = 0; i < kWarmNames; ++i) client->Query(WarmName(i), kDnsTypeA);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto stats = client->Stats();
  std::printf("client: %llu queries, %llu cache hits, %llu joined, %llu sent\n",
              static_cast<unsigned long long>(stats.queries),
              static_cast<unsigned long long>(stats.cacheHits),
              static_cast<unsigned long long>(stats.sharedWaits),
              static_cast<unsigned long long>(stats.sent));
  // The client is global and would outlive the server, a local of main, so it is destroyed here
  // while the server still exists.
  client.reset();
  return 0;
}
