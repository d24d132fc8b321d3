/*
 * Settles which folder a sort's result directory goes into, testing that files can be created
 * there before accepting it. `*folder` is cleared first and filled only on success, so after a
 * failure it is empty.
 */
#include "cli/results_folder.h"

#include "platform/user_folders.h"

namespace velmora::cli {

Status ChooseResultsFolder(platform::FileSystem* fs,
                           const std::string& appDirectory,
                           const std::string& outputDir, std::string* folder) {
  folder->clear();
  if (outputDir.empty()) {
    // The app folder is only tested, not created, unlike a folder given by `outputDir`.
    const Status status = platform::CanCreateFilesIn(fs, appDirectory);
    if (!status.ok()) {
      return Status::SystemError(
          status.code(),
          "The result directory cannot be made in the app folder \"" +
              appDirectory + "\": " + status.code().message() +
              "!\nGive --output-dir DIR to sort into a folder you can write.");
    }
    *folder = appDirectory;
    return Status::Ok();
  }
  std::string wanted = platform::AbsolutePath(outputDir);
  if (!platform::IsPathSeparator(wanted.back())) {
    wanted.push_back(platform::kPathSeparator);
  }
  Status status = platform::CreateDirectoryTree(fs, wanted);
  // Levels that already existed may still refuse new files, so the folder is tested too. A failed
  // creation skips the test and keeps its own error for the message.
  if (status.ok()) status = platform::CanCreateFilesIn(fs, wanted);
  if (!status.ok()) {
    return Status::SystemError(status.code(),
                               "The result directory cannot be made in \"" +
                                   wanted + "\": " + status.code().message() +
                                   "!");
  }
  *folder = wanted;
  return Status::Ok();
}

}  // namespace velmora::cli
