// Whole resolver-chain resolutions per second: ResolveCountry under the
// shipped rule pack's "mx-domain-tld" mode, through one DNS client asking
// the loopback Knot server, on the synthetic country database of
// lookup_bench. Warm: every question answered from the cache. Cold: every
// domain new, so its MX question goes on the wire (its exchanger's address
// is shared by the domain's group, as big mail providers' are).
//
// The zone is written at start-up from the database's own addresses: 110
// groups of domains. 90 have an exchanger with a country; 10 an exchanger
// with no country, so the domain's own A record decides; 10 a null MX, so
// the TLD step runs over the whole token table and finds nothing.
//
// Many exchangers: domains with 100, 500 and 2,000 MX records whose
// exchangers do not exist, so the chain asks for the addresses of every one
// of them. Each is resolved cold (a new client) by the look-ahead, whose
// walk goes on with each answer, and by a worker's call; the process's CPU
// time counts what the client's threads spend too.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "dns/dns_client.h"
#include "resolve/country_database.h"
#include "resolve/country_resolver.h"
#include "rules/rule_tables.h"
#include "support/dns_test_server.h"

namespace velmora {
namespace {

constexpr char kZone[] = "velmora-bench.test";
constexpr int kCountryGroups = 90;
constexpr int kDomainGroups = 10;
constexpr int kNullGroups = 10;
constexpr int kGroups = kCountryGroups + kDomainGroups + kNullGroups;
constexpr int kWarmNames = 1000;
constexpr int kManyExchangers[] = {100, 500, 2000};

std::unique_ptr<CountryDatabase> database;
ActiveRules rules;
std::unique_ptr<CountryResolver> resolver;
std::unique_ptr<dns::DnsClient> client;
int32_t modeId = 0;
std::atomic<uint64_t> nextCold{0};
std::string serverAddress;

// The name of domain `n`; group n % kGroups.
std::string Domain(const char* prefix, uint64_t n) {
  const int group = static_cast<int>(n % kGroups);
  const std::string label =
      group < kCountryGroups + kDomainGroups
          ? "g" + std::to_string(group)
          : "n" + std::to_string(group - kCountryGroups - kDomainGroups);
  return prefix + std::to_string(n) + "." + label + "." + kZone;
}

bool WriteZone(const std::string& directory, const std::string& addressFile,
               std::string* error) {
  std::vector<std::string> v4;
  std::ifstream in(addressFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.find(':') == std::string::npos) {
      v4.push_back(line);
    }
  }
  if (v4.size() < 2 * kGroups) {
    *error = "too few IPv4 addresses in " + addressFile;
    return false;
  }
  std::ofstream zone(directory + "/" + kZone + ".zone");
  zone << testing::ZoneFileHead(kZone);
  for (int g = 0; g < kCountryGroups + kDomainGroups; ++g) {
    // 203.0.113.0/24 is in no network of the database.
    const std::string exchanger =
        g < kCountryGroups ? v4[g] : "203.0.113." + std::to_string(g);
    zone << "mx" << g << " A " << exchanger << "\n"
         << "*.g" << g << " MX 10 mx" << g << "\n"
         << "*.g" << g << " A " << v4[kGroups + g] << "\n";
  }
  for (int g = 0; g < kNullGroups; ++g) {
    zone << "*.n" << g << " MX 0 .\n"
         << "*.n" << g << " A " << v4[g] << "\n";
  }
  for (const int exchangers : kManyExchangers) {
    for (int i = 0; i < exchangers; ++i) {
      zone << "many" << exchangers << " MX " << i % 50 << " x" << i << ".many"
           << exchangers << "\n";
    }
  }
  if (!zone.good()) {
    *error = "cannot write the zone under " + directory;
    return false;
  }
  return true;
}

void Resolve(const std::string& domain, uint64_t* found) {
  if (!resolver->ResolveCountry(domain, modeId).empty()) ++*found;
}

// The share of resolutions that found a country.
benchmark::Counter FoundShare(const benchmark::State& state, uint64_t found) {
  return benchmark::Counter(
      static_cast<double>(found) / static_cast<double>(state.iterations()),
      benchmark::Counter::kAvgThreads);
}

void BM_ChainWarm(benchmark::State& state) {
  uint64_t found = 0;
  uint64_t n = static_cast<uint64_t>(state.thread_index()) * 37;
  for (auto _ : state) Resolve(Domain("w", n++ % kWarmNames), &found);
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = FoundShare(state, found);
}

void BM_ChainCold(benchmark::State& state) {
  uint64_t found = 0;
  for (auto _ : state) Resolve(Domain("c", nextCold.fetch_add(1)), &found);
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = FoundShare(state, found);
}

// The TLD step alone over the shipped pack's whole token table: a domain
// that matches no token, and one that matches the last-but-one entry.
void BM_TldStep(benchmark::State& state) {
  const std::string domain =
      state.range(0) == 0 ? "mail.velmora-bench.test" : "mail.example.zw";
  std::string country;
  for (auto _ : state) {
    benchmark::DoNotOptimize(resolver->ResolveByTld(domain, &country));
  }
  state.SetItemsProcessed(state.iterations());
}

// The name a domain is asked by, which every line's domain goes through
// first: plain ASCII (passed on as it is), Cyrillic and Chinese (converted
// by IDNA), and one IDNA refuses (an emoji).
void BM_NameToAsk(benchmark::State& state) {
  static const char* const kDomains[] = {"mail.example.de",
                                         "почта.пример.рф", "邮件.例子.中国",
                                         "😀.example.de"};
  const std::string domain = kDomains[state.range(0)];
  std::string name;
  for (auto _ : state) {
    benchmark::DoNotOptimize(resolver->NameToAsk(domain, &name).ok());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_NameToAsk)->DenseRange(0, 3);

// A domain with state.range(0) exchangers, resolved with an empty cache:
// by the look-ahead (range(1) == 1) until its walk settles, or by a
// worker's ResolveCountry.
void BM_ManyExchangers(benchmark::State& state) {
  const std::string domain =
      "many" + std::to_string(state.range(0)) + "." + kZone;
  for (auto _ : state) {
    state.PauseTiming();
    dns::DnsClientOptions options;
    options.servers = {serverAddress};
    std::unique_ptr<dns::DnsClient> cold;
    if (!dns::NewDnsClient(options, &cold).ok()) {
      state.SkipWithError("no DNS client");
      break;
    }
    const CountryResolver chain(&rules, cold.get(), database.get());
    state.ResumeTiming();
    if (state.range(1) == 1) {
      std::unique_ptr<LookAheadSession> session = chain.StartLookAhead(modeId);
      Mutex mutex;
      CondVar done(&mutex);
      bool settled = false;
      session->Begin(domain, [&] {
        MutexLock lock(&mutex);
        settled = true;
        done.SignalAll();
      });
      {
        MutexLock lock(&mutex);
        while (!settled) done.Wait();
      }
      session.reset();
    } else {
      benchmark::DoNotOptimize(chain.ResolveCountry(domain, modeId));
    }
    state.PauseTiming();
    cold.reset();
    state.ResumeTiming();
  }
  state.counters["exchangers"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_TldStep)->Arg(0)->Arg(1);
BENCHMARK(BM_ManyExchangers)
    ->ArgsProduct({{100, 500, 2000}, {0, 1}})
    ->ArgNames({"mx", "ahead"})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainWarm)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->Threads(200);
BENCHMARK(BM_ChainCold)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->Threads(200);

int Run(int argc, char** argv) {
  if (const Status loaded = LoadRulePackFile(VELMORA_BENCH_RULEPACK, &rules);
      !loaded.ok()) {
    std::fprintf(stderr, "%s\n", loaded.message().c_str());
    return 1;
  }
  bool haveMode = false;
  for (const RuleMode& mode : rules.pack.modes) {
    if (mode.key == "mx-domain-tld") {
      modeId = mode.id;
      haveMode = true;
    }
  }
  if (!haveMode) {
    std::fprintf(stderr, "the rule pack has no mx-domain-tld mode\n");
    return 1;
  }
  database = std::make_unique<CountryDatabase>(VELMORA_BENCH_DATA_DIR
                                               "/bench-country.mmdb");

  std::string zoneDir = std::filesystem::temp_directory_path().string() +
                        "/velmora-chain-bench-XXXXXX";
  if (mkdtemp(zoneDir.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a folder for the zone\n");
    return 1;
  }
  testing::DnsTestServer dns;
  std::string error;
  const bool ready =
      WriteZone(zoneDir, VELMORA_BENCH_DATA_DIR "/bench-addresses.txt",
                &error) &&
      (dns.Start(zoneDir) || (error = dns.Error(), false));
  if (ready) {
    dns::DnsClientOptions options;
    options.servers = {dns.Address()};
    serverAddress = dns.Address();
    if (const Status made = dns::NewDnsClient(options, &client); !made.ok()) {
      error = made.message();
    }
  }
  if (client == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::filesystem::remove_all(zoneDir);
    return 1;
  }
  resolver =
      std::make_unique<CountryResolver>(&rules, client.get(), database.get());
  for (int i = 0; i < kWarmNames; ++i) {
    resolver->ResolveCountry(Domain("w", i), modeId);
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const dns::DnsClientStats stats = client->Stats();
  std::printf("client: %llu queries, %llu cache hits, %llu joined, %llu sent\n",
              static_cast<unsigned long long>(stats.queries),
              static_cast<unsigned long long>(stats.cacheHits),
              static_cast<unsigned long long>(stats.sharedWaits),
              static_cast<unsigned long long>(stats.sent));
  resolver.reset();
  client.reset();
  dns.Stop();
  std::filesystem::remove_all(zoneDir);
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Run(argc, argv); }
