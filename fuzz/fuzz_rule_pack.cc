// libFuzzer target: arbitrary bytes as a rule pack document. Whatever the
// input, loading must end in a verdict (never a crash, a hang or a sanitizer
// report), and a pack that loads must install with tables that agree with it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/rule_pack.h"
#include "rules/rule_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  velmora::RulePack pack;
  const velmora::Status loaded = velmora::LoadRulePack(text, &pack);
  // A refusal always says why.
  if (!loaded.ok() && loaded.message().empty()) std::abort();
  if (!loaded.ok()) return 0;

  velmora::ActiveRules active;
  if (!velmora::ApplyRulePack(text, &active).ok()) std::abort();
  // Invariants a loaded pack promises to every reader of the active rules.
  const auto& entries = active.pack.entries;
  if (entries.empty() || entries.size() > velmora::kMaxRuleEntries ||
      !entries.back().match.empty() || active.pack.modes.empty() ||
      active.tables.countryFiles.empty() ||
      active.tables.countryFiles.size() > entries.size() ||
      active.tables.aliasMap.size() != active.pack.aliases.size()) {
    std::abort();
  }
  for (const auto& match : active.tables.tldMatches) {
    if (match.first.size() < 2 || match.first[0] != '.') std::abort();
  }
  return 0;
}
