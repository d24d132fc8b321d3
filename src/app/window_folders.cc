/*
 * Probes whether the executable's folder accepts new files and, only when it does not, picks
 * settings and results folders separately, each with its own fallback.
 */
#include "app/window_folders.h"

#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace velmora {

namespace {

// `folder`, created with every missing level above it; `fallback` when
// there is none to create or it cannot be created.
std::string CreatedOr(platform::FileSystem* fs, const std::string& folder,
                      const std::string& fallback) {
  if (folder.empty() || !platform::CreateDirectoryTree(fs, folder).ok()) {
    return fallback;
  }
  return folder;
}

}  // namespace

WindowFolders ChooseWindowFolders(const std::string& appDirectory,
                                  platform::FileSystem* fs) {
  WindowFolders folders{appDirectory, appDirectory, false, ""};
  if (platform::CanCreateFilesIn(fs, appDirectory).ok()) return folders;
  folders.settings =
      CreatedOr(fs, platform::UserSettingsFolder(), appDirectory);
  folders.results = CreatedOr(fs, platform::UserResultsFolder(), appDirectory);
  // Stays false when the results fell back to appDirectory, so the flag is true only if the path
  // really differs.
  folders.resultsMoved = folders.results != appDirectory;
  const std::string data = platform::UserDataFolder();
  platform::FileInfo info;
  // Unlike the two folders above, this one is not created; a directory named Country.mmdb fails
  // the kind check and leaves the path empty.
  if (!data.empty() && fs->Stat(data + "Country.mmdb", &info).ok() &&
      info.kind == platform::FileKind::kRegular) {
    folders.countryDatabase = data + "Country.mmdb";
  }
  return folders;
}

}  // namespace velmora
