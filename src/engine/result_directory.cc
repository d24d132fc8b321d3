/*
 * Turns the rule pack's template and a start time into the result directory's path, and makes sure
 * that directory exists. SortRun also counts the separators in the expanded name to know how many
 * levels deep to look for earlier runs, so the name must use the platform's separator throughout.
 */
#include "engine/result_directory.h"

#include <algorithm>

#include "platform/code_page.h"
#include "platform/local_time.h"
#include "rules/rule_tables.h"

namespace velmora {

std::string ResultDirectoryName(const std::string& resultDirTemplate,
                                std::time_t now) {
  std::string pattern = platform::Utf8ToAnsi(resultDirTemplate);
  if (pattern.empty()) pattern = kDefaultResultDirTemplate;
  // Expansion comes before the separators are replaced, so slashes that a conversion produces, as
  // in %D, make levels too.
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

Status EnsureResultDirectory(platform::FileSystem* fs, const std::string& path) {
  platform::FileInfo info;
  // A failed Stat is not reported itself: creation is tried anyway, and its status tells the
  // caller what is wrong.
  if (fs->Stat(path, &info).ok() && info.kind != platform::FileKind::kNone) {
    if (info.kind == platform::FileKind::kDirectory) return Status::Ok();
    // Launch compares against this code to say that a file is in the directory's place.
    return Status::SystemError(std::make_error_code(std::errc::file_exists),
                               "cannot create the directory");
  }
  return fs->MakeDirectory(path);
}

}  // namespace velmora
