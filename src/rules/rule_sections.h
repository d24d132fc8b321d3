// Readers of the rule pack's optional and secondary sections: "dataset",
// "defaults", "modes" and "aliases". Each takes the document's root object,
// fills its part of the pack and stops at its first violation with one fixed
// message.

#ifndef VELMORA_RULES_RULE_SECTIONS_H_
#define VELMORA_RULES_RULE_SECTIONS_H_

#include <string>
#include <vector>

#include "rules/json.h"
#include "rules/rule_pack.h"

namespace velmora {

bool ReadDataset(const JsonValue& root, RulePack* pack, std::string* error);
bool ReadDefaults(const JsonValue& root, RulePack* pack, std::string* error);
bool ReadModes(const JsonValue& root, RulePack* pack, std::string* error);
bool ReadAliases(const JsonValue& root, RulePack* pack, std::string* error);

// Reads the optional array of non-empty strings `key` of `object` into
// `*list` (cleared first). A missing member is success with an empty list.
bool ReadStringArray(const JsonValue& object, const std::string& key,
                     std::vector<std::string>* list, std::string* error);

// Exactly 64 bytes, each a hexadecimal digit of either case.
bool IsHex64(const std::string& text);

}  // namespace velmora

#endif  // VELMORA_RULES_RULE_SECTIONS_H_
