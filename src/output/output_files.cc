#include "output/output_files.h"

#include <cstdio>
#include <cstring>

#include "base/checksum.h"
#include "base/text.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "rules/rule_pack.h"

namespace velmora {

namespace {

constexpr char kDefaultOutputExt[] = ".txt";

void ReplaceAny(std::string* text, const char* characters) {
  for (char& c : *text) {
    if (c != '\0' && std::strchr(characters, c) != nullptr) c = '_';
  }
}

// An extension this long or shorter is kept when a name is shortened.
constexpr size_t kMaxKeptExtension = 16;

// `name` itself when it fits `longest` bytes; otherwise its beginning, a
// hash of the whole name and its extension, so that two long names that
// begin alike still go to files of their own. No UTF-8 character is cut.
// A folder that takes too short a name even for that gets `name` as it is,
// for the system to refuse.
std::string FitFileName(const std::string& name, size_t longest) {
  if (name.size() <= longest) return name;
  const size_t dot = name.rfind('.');
  const std::string ext =
      dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension
          ? name.substr(dot)
          : std::string();
  char hash[24];
  std::snprintf(hash, sizeof hash, "~%016llx",
                static_cast<unsigned long long>(Checksum64(name)));
  if (longest <= ext.size() + std::strlen(hash)) return name;
  size_t keep = longest - ext.size() - std::strlen(hash);
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return name.substr(0, keep) + hash + ext;
}

// Whether `name` (before its first dot, trailing spaces left out, letters
// in any case) is a name Windows gives a device in every folder.
bool IsDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = AsciiLower(base);
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") {
    return true;
  }
  return base.size() == 4 &&
         (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos &&
         !HoldsControl(name) && !IsDeviceName(name);
}

size_t LongestOutputFileName(const std::string& resultDirectory) {
  const size_t longest = platform::LongestFileName(resultDirectory);
  return longest > kFragmentNameRoom ? longest - kFragmentNameRoom : 0;
}

std::string OutputFileName(const std::string& country, const ActiveRules& rules,
                           size_t longest) {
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
  // A database's name may hold control characters, which would reach file
  // listings and terminals (a line break makes one file look like two).
  if (HoldsControl(name)) name = ReplaceControls(name, '_');
  // Windows would open the device, and no journal names one.
  if (IsDeviceName(name)) name = "_" + name;
  return FitFileName(name, longest);
}

std::string OutputFilePath(const std::string& resultDirectory,
                           const std::string& country,
                           const ActiveRules& rules) {
  return resultDirectory +
         OutputFileName(country, rules, LongestOutputFileName(resultDirectory));
}

}  // namespace velmora
