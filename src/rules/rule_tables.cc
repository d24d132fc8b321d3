#include "rules/rule_tables.h"

#include <optional>
#include <string>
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

// The modes and the lookup order as the run reads them. The loader has
// accepted only the names each set holds, so every name has its value.
void TypeSteps(const RulePack& pack, ActiveRules* active) {
  for (const RuleMode& mode : pack.modes) {
    ModeSteps steps;
    steps.id = mode.id;
    for (const std::string& name : mode.order) {
      if (const std::optional<ResolverStep> step = ResolverStepNamed(name)) {
        steps.order.push_back(*step);
      }
    }
    steps.nullMx = NullMxPolicyNamed(mode.null_mx).value_or(steps.nullMx);
    active->modes.push_back(std::move(steps));
  }
  LookupOrder& lookup = active->lookup;
  lookup.addressOrder.clear();
  for (const std::string& name : pack.defaults.address_order) {
    if (const std::optional<AddressType> type = AddressTypeNamed(name)) {
      lookup.addressOrder.push_back(*type);
    }
  }
  lookup.mxOrder =
      MxOrderNamed(pack.defaults.mx_preference).value_or(lookup.mxOrder);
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
  TypeSteps(fresh.pack, &fresh);
  *active = std::move(fresh);
  return Status::Ok();
}

}  // namespace velmora
