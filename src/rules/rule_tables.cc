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

Status LoadRulePackFile(const std::string& path, ActiveRules* active) {
  std::string text;
  if (Status read =
          platform::ReadWholeFile(platform::RealFileSystem(), path, &text);
      !read.ok()) {
    return Status::SystemError(read.code(), "cannot open rulepack.json");
  }
  return ApplyRulePack(text, active);
}

Status ApplyRulePack(const std::string& text, ActiveRules* active) {
  ActiveRules fresh;
  if (Status s = LoadRulePack(text, &fresh.pack); !s.ok()) {
    return Status::Error(platform::Utf8ToAnsi(s.message()));
  }
  fresh.tables = BuildTables(fresh.pack);
  *active = std::move(fresh);
  return Status::Ok();
}

}  // namespace velmora
