#include "resolve/database_layout.h"

#include <utility>

#include "platform/file_system.h"

namespace velmora {

std::string FieldsReadText(const DatabaseLayout& layout) {
  switch (layout.fields) {
    case CountryFields::kNames:
      return "country/names/en";
    case CountryFields::kCodes: {
      std::string text;
      if (layout.isoCodes) text = "country/iso_code";
      if (layout.countryCodes) {
        text += (text.empty() ? "" : ", then ") + std::string("country_code");
      }
      return text + " (named from Velmora's countries table)";
    }
    case CountryFields::kNone:
      break;
  }
  return "none";
}

std::vector<std::string> LayoutWarnings(const DatabaseLayout& layout,
                                        const std::string& path) {
  size_t nameStart = path.size();
  while (nameStart > 0 && !platform::IsPathSeparator(path[nameStart - 1])) {
    --nameStart;
  }
  const std::string fileName = path.substr(nameStart);
  const std::string type = " (database type \"" + layout.databaseType + "\")";
  if (layout.fields == CountryFields::kNone) {
    return {fileName +
            " has no country names or codes that Velmora can read" + type +
            ": DNS modes will find no country."};
  }
  std::vector<std::string> warnings;
  for (const auto& [present, version] :
       {std::pair<bool, const char*>{layout.hasIpv4, "IPv4"},
        std::pair<bool, const char*>{layout.hasIpv6, "IPv6"}}) {
    if (present) continue;
    warnings.push_back(fileName + " has no " + version + " data" + type +
                       ": DNS modes will find no country for " + version +
                       " addresses.");
  }
  return warnings;
}

}  // namespace velmora
