#include "rules/rule_tables.h"

#include <utility>

#include "base/text.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace velmora {

namespace {

RuleTables BuildTables(const RulePack& pack) {
  RuleTables tables;
  for (const RuleEntry& entry : pack.entries) {
    const std::string name = platform::Utf8ToAnsi(entry.name);
    // Two names that differ in UTF-8 may meet in the 8-bit encoding; the
    // later entry's file then wins.
    tables.countryFiles[AsciiLower(name)] = platform::Utf8ToAnsi(entry.file);
    if (entry.match.empty()) continue;  // the fallback entry has no tokens
    for (const std::string& token : SplitMatchTokens(entry.match)) {
      if (token.empty()) continue;
      tables.tldMatches.emplace_back(platform::Utf8ToAnsi(token), name);
    }
  }
  // Keyed by the UTF-8 spelling: the country database's names meet it there.
  for (const RuleAlias& alias : pack.aliases) {
    tables.aliasMap[AsciiLower(alias.from)] = platform::Utf8ToAnsi(alias.to);
  }
  return tables;
}

}  // namespace

bool LoadRulePackFile(const std::string& path, ActiveRules* active,
                      std::string* error) {
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    *error = "cannot open rulepack.json";
    return false;
  }
  return ApplyRulePack(text, active, error);
}

bool ApplyRulePack(const std::string& text, ActiveRules* active,
                   std::string* error) {
  ActiveRules fresh;
  std::string message;
  if (!LoadRulePack(text, &fresh.pack, &message)) {
    *error = platform::Utf8ToAnsi(message);
    return false;
  }
  fresh.tables = BuildTables(fresh.pack);
  *active = std::move(fresh);
  return true;
}

}  // namespace velmora
