// Country lookups per second: CountryOfAddress on a synthetic country
// database of realistic size (about 100,000 networks, IPv4 and IPv6) that
// the build writes with tools/make_bench_country_source.pl and
// tools/write_mmdb.pl, from one thread and from several sharing it.
//
// VELMORA_BENCH_MMDB (a database) and VELMORA_BENCH_ADDRESSES (addresses,
// one per line) measure another database instead, e.g. the shipped
// Country.mmdb.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "resolve/country_database.h"

namespace velmora {
namespace {

std::string Setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

const CountryDatabase& Database() {
  static const CountryDatabase database(Setting(
      "VELMORA_BENCH_MMDB", VELMORA_BENCH_DATA_DIR "/bench-country.mmdb"));
  return database;
}

// Addresses inside the database's networks, each network as likely as any
// other.
const std::vector<std::string>& NetworkAddresses() {
  static const std::vector<std::string> addresses = [] {
    const std::string path =
        Setting("VELMORA_BENCH_ADDRESSES",
                VELMORA_BENCH_DATA_DIR "/bench-addresses.txt");
    std::vector<std::string> list;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) list.push_back(line);
    }
    if (list.empty()) {
      std::fprintf(stderr, "no addresses in %s\n", path.c_str());
      std::exit(1);
    }
    return list;
  }();
  return addresses;
}

// Unicast IPv4 addresses drawn evenly from the whole space: mostly found,
// some in the gaps between networks.
const std::vector<std::string>& UniformIpv4Addresses() {
  static const std::vector<std::string> addresses = [] {
    std::mt19937 random(12345);
    std::uniform_int_distribution<uint32_t> pick(1u << 24, (224u << 24) - 1);
    std::vector<std::string> list;
    for (int i = 0; i < 8192; ++i) {
      const uint32_t a = pick(random);
      list.push_back(
          std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) +
          "." + std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255));
    }
    return list;
  }();
  return addresses;
}

// Addresses no network covers: every lookup ends in the thrown
// "Failed to find address" that CountryOfAddress absorbs.
const std::vector<std::string>& MissingAddresses() {
  static const std::vector<std::string> addresses = [] {
    std::vector<std::string> list;
    for (int i = 0; i < 256; ++i)
      list.push_back("240.0." + std::to_string(i) + ".1");
    return list;
  }();
  return addresses;
}

void RunLookups(benchmark::State& state,
                const std::vector<std::string>& addresses) {
  const CountryDatabase& database = Database();
  // Threads start at different places so they do not read in lockstep.
  size_t next =
      (static_cast<size_t>(state.thread_index()) * 977) % addresses.size();
  int64_t found = 0;
  std::string country;
  for (auto _ : state) {
    found += CountryOfAddress(addresses[next], &database, &country);
    if (++next == addresses.size()) next = 0;
  }
  benchmark::DoNotOptimize(country);
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = benchmark::Counter(
      static_cast<double>(found) / static_cast<double>(state.iterations()),
      benchmark::Counter::kAvgThreads);
}

void BM_CountryOfAddress_InNetworks(benchmark::State& state) {
  RunLookups(state, NetworkAddresses());
}
void BM_CountryOfAddress_UniformIpv4(benchmark::State& state) {
  RunLookups(state, UniformIpv4Addresses());
}
void BM_CountryOfAddress_NotCovered(benchmark::State& state) {
  RunLookups(state, MissingAddresses());
}

BENCHMARK(BM_CountryOfAddress_InNetworks)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(BM_CountryOfAddress_UniformIpv4)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(BM_CountryOfAddress_NotCovered)->ThreadRange(1, 4)->UseRealTime();

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
