// Where `velmora-cli sort` makes its result directory: the app folder, or
// the folder --output-dir names (created with every level above it), as
// long as files can be created there. An installed copy's folder is not
// the user's to write, and a run must not count a whole list to write none
// of it.

#ifndef VELMORA_CLI_RESULTS_FOLDER_H_
#define VELMORA_CLI_RESULTS_FOLDER_H_

#include <string>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora::cli {

// The folder, ending in the path separator, into `*folder`: `outputDir`
// when given (made absolute, then created), else `appDirectory`. A failure's
// message is the whole text for the user, saying what to do.
Status ChooseResultsFolder(platform::FileSystem* fs,
                           const std::string& appDirectory,
                           const std::string& outputDir, std::string* folder);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_RESULTS_FOLDER_H_
