#include "output/output_files.h"

#include <cstring>

#include "base/text.h"
#include "platform/code_page.h"
#include "rules/rule_pack.h"

namespace velmora {

namespace {

constexpr char kDefaultOutputExt[] = ".txt";

void ReplaceAny(std::string* text, const char* characters) {
  for (char& c : *text) {
    if (c != '\0' && std::strchr(characters, c) != nullptr) c = '_';
  }
}

}  // namespace

std::string OutputFileName(const std::string& country,
                           const ActiveRules& rules) {
  std::string name;
  const auto mapped = rules.tables.countryFiles.find(AsciiLower(country));
  if (mapped != rules.tables.countryFiles.end()) {
    name = mapped->second;
  } else {
    name = country;
    ReplaceAny(&name, "\\/:*?\"<>|");
    const std::string ext =
        platform::Utf8ToAnsi(rules.pack.defaults.output_ext);
    name += ext.empty() ? std::string(kDefaultOutputExt) : ext;
  }
  // The pack's file names are checked when it loads, but the extension is
  // not, and the table may come from elsewhere: keep the name one level.
  ReplaceAny(&name, "\\/");
  return name;
}

}  // namespace velmora
