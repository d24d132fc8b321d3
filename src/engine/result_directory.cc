#include "engine/result_directory.h"

#include <algorithm>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "rules/rule_tables.h"

namespace velmora {

std::string ResultDirectoryName(const std::string& resultDirTemplate,
                                std::time_t now) {
  std::string pattern = platform::Utf8ToAnsi(resultDirTemplate);
  if (pattern.empty()) pattern = kDefaultResultDirTemplate;
  std::string name =
      platform::FormatLocalTime(pattern, now, kResultDirNameLimit);
  // Either separator in the template makes a level, written the system's
  // way.
  std::replace_if(
      name.begin(), name.end(),
      [](char c) { return c == '\\' || c == '/'; }, platform::kPathSeparator);
  return name;
}

std::string ResultDirectoryPath(const std::string& folder,
                                const std::string& resultDirTemplate,
                                std::time_t now) {
  return folder + ResultDirectoryName(resultDirTemplate, now) +
         platform::kPathSeparator;
}

bool EnsureResultDirectory(const std::string& path, std::error_code* error) {
  if (platform::PathExists(path)) {
    if (platform::IsDirectory(path)) return true;
    *error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  return platform::CreateDirectoryLastLevel(path, error);
}

}  // namespace velmora
