// The run's result directory: named from the rule pack's `result_dir`
// template and the local time of the start, beside the application's files.

#ifndef VELMORA_ENGINE_RESULT_DIRECTORY_H_
#define VELMORA_ENGINE_RESULT_DIRECTORY_H_

#include <cstddef>
#include <ctime>
#include <string>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora {

// Used when the pack's template converts to an empty text.
constexpr char kDefaultResultDirTemplate[] = "Result_%Y-%m-%d";
// An expansion of this many characters or more gives an empty name.
constexpr size_t kResultDirNameLimit = 128;

// `resultDirTemplate` (the pack's UTF-8 text) converted to the 8-bit
// encoding and expanded with the strftime conversions at local time `now`.
// Backslashes in it stand for directory levels and become the platform's
// separator. A conversion strftime does not define stays in the name as
// written ("%Q" gives "%Q").
std::string ResultDirectoryName(const std::string& resultDirTemplate,
                                std::time_t now);

// `folder` (ending in the separator), the name, and a separator.
std::string ResultDirectoryPath(const std::string& folder,
                                const std::string& resultDirTemplate,
                                std::time_t now);

// Creates the last level of `path` when nothing exists there; its parent
// must exist. Succeeds when a directory is there afterwards; a failure's
// code says why (file_exists when something else is in its place).
Status EnsureResultDirectory(platform::FileSystem* fs, const std::string& path);

}  // namespace velmora

#endif  // VELMORA_ENGINE_RESULT_DIRECTORY_H_
