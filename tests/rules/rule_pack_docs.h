// Small builders of rule pack documents for the tests: a valid skeleton with
// one part swapped for the fragment under test.

#ifndef VELMORA_TESTS_RULES_RULE_PACK_DOCS_H_
#define VELMORA_TESTS_RULES_RULE_PACK_DOCS_H_

#include <string>

namespace velmora::testing {

// The fallback entry every valid pack ends with.
inline const std::string kOthers =
    R"({"name":"Others","match":"","file":"others.txt","fallback":"no_mx"})";

// A valid mode.
inline const std::string kMode =
    R"({"id":0,"key":"k","label":"L","order":["tld"]})";

// One entry object; `extra` holds further members, e.g. "fallback":"mx".
// The texts go in as written, so a test can put escapes in them.
inline std::string Entry(const std::string& name, const std::string& match,
                         const std::string& file,
                         const std::string& extra = "") {
  std::string entry = R"({"name":")" + name + R"(","match":")" + match +
                      R"(","file":")" + file + R"(")";
  if (!extra.empty()) entry += "," + extra;
  return entry + "}";
}

// A whole document: schema, the entries and modes given (array contents),
// then `more` root members (already joined with commas), if any.
inline std::string Pack(const std::string& entries,
                        const std::string& modes = kMode,
                        const std::string& more = "") {
  std::string doc = R"({"schema":"rules/v1","entries":[)" + entries +
                    R"(],"modes":[)" + modes + "]";
  if (!more.empty()) doc += "," + more;
  return doc + "}";
}

// A valid document with one more root member, e.g. a section under test.
inline std::string PackWith(const std::string& member) {
  return Pack(kOthers, kMode, member);
}

// Entries "Country 1" .. "Country <count-1>" (tokens .c1 ...) then the
// fallback: a pack of exactly `count` entries.
inline std::string ManyEntries(size_t count) {
  std::string entries;
  for (size_t i = 1; i < count; ++i) {
    const std::string n = std::to_string(i);
    entries += Entry("Country " + n, ".c" + n, "c" + n + ".txt") + ",";
  }
  return entries + kOthers;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_RULES_RULE_PACK_DOCS_H_
