// A small JSON reader of the rule pack's own: a recursive-descent parser over
// bytes that builds a tree of JsonValue or fails with one short message.
//
// It accepts slightly more than strict JSON: numbers are whatever strtod
// reads in the "C" locale, raw control bytes inside strings are kept, and a
// lone low surrogate escape is written in its three-byte form. Errors carry
// no position.

#ifndef VELMORA_RULES_JSON_H_
#define VELMORA_RULES_JSON_H_

#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace velmora {

enum class JsonKind { Null, Bool, Number, String, Array, Object };

// One node of the tree. Every value carries all fields; only those that
// belong to its kind are meaningful. Children are owned by value.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolValue = false;
  double numberValue = 0.0;
  std::string stringValue;  // UTF-8 bytes, escapes decoded
  std::vector<JsonValue> elements;
  // Document order, duplicate keys kept.
  std::vector<std::pair<std::string, JsonValue>> members;
};

// Deepest nesting of arrays and objects the reader accepts; deeper input
// fails with kJsonTooDeep instead of exhausting the stack.
constexpr int kJsonMaxDepth = 512;
extern const char kJsonTooDeep[];  // "nesting too deep"

// Parses the whole of `text` into `*value` (which should be fresh). A
// failure holds one of the reader's fixed messages and leaves `*value`
// unspecified.
Status ParseJson(const std::string& text, JsonValue* value);

// The first member of an object whose key equals `key` byte for byte, or
// nullptr when `value` is not an object or has no such member.
const JsonValue* FindMember(const JsonValue& value, const std::string& key);

// The string value of member `key`, or `defaultValue` when the member is
// missing or is not a string.
std::string StringMember(const JsonValue& value, const std::string& key,
                         const std::string& defaultValue);

}  // namespace velmora

#endif  // VELMORA_RULES_JSON_H_
