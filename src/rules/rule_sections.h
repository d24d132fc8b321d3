// Readers of the rule pack's optional and secondary sections: "dataset",
// "defaults", "modes" and "aliases". Each takes the document's root object,
// fills its part of the pack and stops at its first violation with one fixed
// message.

#ifndef VELMORA_RULES_RULE_SECTIONS_H_
#define VELMORA_RULES_RULE_SECTIONS_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "rules/json.h"
#include "rules/rule_pack.h"

namespace velmora {

Status ReadDataset(const JsonValue& root, RulePack* pack);
Status ReadDefaults(const JsonValue& root, RulePack* pack);
Status ReadModes(const JsonValue& root, RulePack* pack);
Status ReadAliases(const JsonValue& root, RulePack* pack);

// Reads the optional array of non-empty strings `key` of `object` into
// `*list` (cleared first). A missing member is success with an empty list.
Status ReadStringArray(const JsonValue& object, const std::string& key,
                       std::vector<std::string>* list);

// Exactly 64 bytes, each a hexadecimal digit of either case.
bool IsHex64(const std::string& text);

// The failure `message` followed by a value of the document, its control
// characters shown as spaces: a hostile pack's value must not act on the
// terminal that shows the message.
Status ErrorNaming(const std::string& message, const std::string& value);

}  // namespace velmora

#endif  // VELMORA_RULES_RULE_SECTIONS_H_
