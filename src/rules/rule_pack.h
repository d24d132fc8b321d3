// The in-memory rule pack (schema "rules/v1") and its validating loader.
//
// A rule pack says which countries exist, which TLD tokens and output file
// belong to each, which resolvers a mode runs and in which order, what a null
// MX means, and which country names are replaced by others. All strings hold
// the document's UTF-8 bytes as decoded: not trimmed, not case-folded, not
// converted. Field names mirror the document's keys.

#ifndef VELMORA_RULES_RULE_PACK_H_
#define VELMORA_RULES_RULE_PACK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace velmora {

// Descriptor of the country database the pack was made for; informational.
struct DatasetInfo {
  std::string file;
  std::string edition;
  std::string sha256;  // empty or 64 hex digits
  std::string built_at;
};

struct RuleDefaults {
  std::vector<std::string> address_order{"A", "AAAA"};
  std::string mx_preference = "asc";
  std::string result_dir = "Result_%Y-%m-%d";
  std::string output_ext = ".txt";
};

struct RuleMode {
  int32_t id = 0;
  std::string key;
  std::string label;
  std::vector<std::string> order;  // "mx", "domain", "tld"; none twice
  std::string null_mx = "stop";    // "stop", "skip_domain" or "continue"
};

struct RuleAlias {
  std::string from;
  std::string to;
};

struct RuleEntry {
  std::string name;
  std::string match;  // "|"-separated TLD tokens; empty for the fallback
  std::string file;
  bool fallback = false;  // "fallback": "mx"
};

struct RulePack {
  DatasetInfo dataset;
  RuleDefaults defaults;
  std::vector<RuleMode> modes;
  std::vector<RuleAlias> aliases;
  std::vector<RuleEntry> entries;
};

// The most entries a pack may hold.
constexpr size_t kMaxRuleEntries = 1024;

// Validates the document `text` and fills `*pack`. Stops at the first
// violation, whose fixed message is the failure's; `*pack` is then
// partially filled and must be discarded.
Status LoadRulePack(const std::string& text, RulePack* pack);

// The TLD match token grammar: ".", then at least one of a-z 0-9 - . with no
// two dots in a row.
bool IsTldToken(const std::string& token);

// The pieces of a "match" text between "|" bytes. A "|" at the very end does
// not produce a final empty piece; leading or doubled bars do.
std::vector<std::string> SplitMatchTokens(const std::string& match);

}  // namespace velmora

#endif  // VELMORA_RULES_RULE_PACK_H_
