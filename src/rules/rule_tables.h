// The active rules: a validated rule pack plus the lookup tables the run-time
// code searches, built once when the pack is installed and read-only after.
//
// Strings in the tables are in the 8-bit "ANSI" encoding (Utf8ToAnsi) except
// the alias keys, which stay the pack's UTF-8 so they meet the country names
// that the country database yields.

#ifndef VELMORA_RULES_RULE_TABLES_H_
#define VELMORA_RULES_RULE_TABLES_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "rules/rule_pack.h"
#include "rules/rule_steps.h"

namespace velmora {

struct RuleTables {
  // AsciiLower(Utf8ToAnsi(entry.name)) -> Utf8ToAnsi(entry.file), every entry.
  std::map<std::string, std::string> countryFiles;
  // (Utf8ToAnsi(token), Utf8ToAnsi(entry.name)) in pack and token order.
  std::vector<std::pair<std::string, std::string>> tldMatches;
  // AsciiLower(alias.from) (UTF-8 as written) -> Utf8ToAnsi(alias.to).
  std::map<std::string, std::string> aliasMap;
};

// The rules in use. Empty until the first successful installation, replaced
// only as a whole. Owned by the front end (window or command line) for its
// whole life; runs read it without a lock.
struct ActiveRules {
  RulePack pack;
  RuleTables tables;
  // pack.modes, typed, in the same order.
  std::vector<ModeSteps> modes;
  // pack.defaults' "address_order" and "mx_preference", typed.
  LookupOrder lookup;
};

// Reads the file at `path` byte for byte and installs it with ApplyRulePack.
// A file that cannot be opened or read fails with "cannot open
// rulepack.json" (and the system's reason as the code). On failure
// `*active` is unchanged.
Status LoadRulePackFile(const std::string& path, ActiveRules* active);

// Validates `text` and, when valid, makes it the active rules with freshly
// built tables. A failure's message is the loader's, in the 8-bit
// encoding; `*active` is then unchanged.
Status ApplyRulePack(const std::string& text, ActiveRules* active);

}  // namespace velmora

#endif  // VELMORA_RULES_RULE_TABLES_H_
