// How long validating and installing a full rule pack takes: 1024 entries
// (one to three TLD tokens each, some non-ASCII names), 16 modes and 256
// aliases, the size of the largest pack the loader accepts.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "rules/rule_pack.h"
#include "rules/rule_tables.h"

namespace velmora {
namespace {

// Generates one JSON pack as a string and times two calls on that same text: loading it into a new
// RulePack, and applying it to an ActiveRules kept across iterations. Both count entries and bytes
// alike, so their rates can be compared directly.
constexpr int kEntries = 1024;
constexpr int kModes = 16;
constexpr int kAliases = 256;

std::string GeneratedPack() {
  std::string doc = "{\n  \"schema\": \"rules/v1\",\n  \"entries\": [\n";
  // Starts at 1 because the "Others" entry after the loop makes up the 1024th.
  for (int i = 1; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    // Entry 1 gets ".t1" alone; entry 6, divisible by 2 and 3, gets ".t6|.co.t6|.xn--t6-p1ai".
    std::string match = ".t" + n;
    if (i % 2 == 0) match += "|.co.t" + n;
    if (i % 3 == 0) match += "|.xn--t" + n + "-p1ai";
    const std::string name =
        (i % 4 == 0 ? "R\\u00e9publique " : "Country ") + n;
    doc += "    {\"name\": \"" + name + "\", \"match\": \"" + match +
           "\", \"file\": \"country-" + n + ".txt\"},\n";
  }
  // Comes last and without a comma, which lets every entry in the loop above end with one.
  doc += "    {\"name\": \"Others\", \"match\": \"\", \"file\": "
         "\"others.txt\", \"fallback\": \"mx\"}\n  ],\n  \"modes\": [\n";
  const char* orders[] = {"[\"mx\", \"domain\", \"tld\"]", "[\"tld\"]",
                          "[\"domain\", \"mx\"]", "[\"tld\", \"mx\"]"};
  for (int i = 0; i < kModes; ++i) {
    doc += "    {\"id\": " + std::to_string(i) + ", \"key\": \"mode-" +
           std::to_string(i) + "\", \"label\": \"Mode " + std::to_string(i) +
           "\", \"order\": " + orders[i % 4] + ", \"null_mx\": \"continue\"}";
    // JSON allows no comma after the last element.
    doc += i + 1 < kModes ? ",\n" : "\n";
  }
  doc += "  ],\n  \"aliases\": [\n";
  for (int i = 0; i < kAliases; ++i) {
    doc += "    {\"from\": \"Alias " + std::to_string(i) +
           "\", \"to\": \"Country " + std::to_string(i + 1) + "\"}";
    doc += i + 1 < kAliases ? ",\n" : "\n";
  }
  return doc + "  ]\n}\n";
}

const std::string& Pack() {
  // Built on the first call and kept, so repeated benchmark runs don't generate it again.
  static const std::string pack = GeneratedPack();
  return pack;
}

void BM_LoadRulePack(benchmark::State& state) {
  // Fetched before the loop, which keeps generation out of the measured time.
  const std::string& text = Pack();
  for (auto _ : state) {
    // New in each iteration, so constructing and destroying the pack is timed too.
    RulePack pack;
    if (const Status loaded = LoadRulePack(text, &pack); !loaded.ok()) {
      state.SkipWithError(loaded.message().c_str());
      // SkipWithError doesn't leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(pack);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_LoadRulePack)->Unit(benchmark::kMicrosecond);

// Validation plus building the three tables and installing them.
void BM_ApplyRulePack(benchmark::State& state) {
  const std::string& text = Pack();
  // Outside the loop: each iteration after the first installs over the rules left by the one
  // before.
  ActiveRules active;
  for (auto _ : state) {
    if (const Status applied = ApplyRulePack(text, &active); !applied.ok()) {
      state.SkipWithError(applied.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(active);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ApplyRulePack)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
