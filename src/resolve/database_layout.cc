/*
 * Turns what was learned of an opened country database into text for people. One function pulls
 * the date of the data out of the free-form description, one names the fields that lookups read,
 * and one builds the warnings about missing countries or IP versions. They work only on their
 * arguments and do not call each other.
 */
#include "resolve/database_layout.h"

#include <cctype>
#include <utility>

#include "platform/file_system.h"

namespace velmora {

namespace {

// The length check comes first, so a true result also proves that `at + count` lies within the
// text. The `compare` calls below rely on that, since `std::string::compare` throws when its start
// is past the end.
bool Digits(const std::string& text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD" at `at`.
bool DateAt(const std::string& text, size_t at) {
  return Digits(text, at, 4) && text.compare(at + 4, 1, "-") == 0 &&
         Digits(text, at + 5, 2) && text.compare(at + 7, 1, "-") == 0 &&
         Digits(text, at + 8, 2);
}

// " HH:MM:SS UTC" at `at`.
bool TimeAt(const std::string& text, size_t at) {
  return text.compare(at, 1, " ") == 0 && Digits(text, at + 1, 2) &&
         text.compare(at + 3, 1, ":") == 0 && Digits(text, at + 4, 2) &&
         text.compare(at + 6, 1, ":") == 0 && Digits(text, at + 7, 2) &&
         text.compare(at + 9, 4, " UTC") == 0;
}

}  // namespace

std::string DataDateOf(const std::string& description) {
  static const std::string kMark = "data of ";
  for (size_t at = description.find(kMark); at != std::string::npos;
       at = description.find(kMark, at + 1)) {
    // A word of its own: "metadata of 2026-01-01" is no data's date.
    if (at > 0 && std::isalnum(static_cast<unsigned char>(description[at - 1]))) {
      continue;
    }
    const size_t date = at + kMark.size();
    if (!DateAt(description, date)) continue;
    // `DateAt` has matched ten characters, so `time` is at most the text's size, a start `compare`
    // accepts. The length 23 is those 10 plus the 13 of " HH:MM:SS UTC".
    const size_t time = date + 10;
    return description.substr(date, TimeAt(description, time) ? 23 : 10);
  }
  return std::string();
}

std::string FieldsReadText(const DatabaseLayout& layout) {
  switch (layout.fields) {
    case CountryFields::kNames:
      return "country/names/en";
    // With both flags set the text reads "country/iso_code, then country_code (named from
    // Velmora's countries table)".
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
  // A path without a separator is kept whole.
  size_t nameStart = path.size();
  while (nameStart > 0 && !platform::IsPathSeparator(path[nameStart - 1])) {
    --nameStart;
  }
  const std::string fileName = path.substr(nameStart);
  const std::string type = " (database type \"" + layout.databaseType + "\")";
  // Returns alone, since without readable fields neither IP version can give a country.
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
