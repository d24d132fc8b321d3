#include "app/window_folders.h"

#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace velmora {

namespace {

// `folder`, created with every missing level above it; `fallback` when
// there is none to create or it cannot be created.
std::string CreatedOr(const std::string& folder, const std::string& fallback) {
  if (folder.empty() || !platform::CreateDirectoryTree(folder)) return fallback;
  return folder;
}

}  // namespace

WindowFolders ChooseWindowFolders(const std::string& appDirectory) {
  WindowFolders folders{appDirectory, appDirectory, false, ""};
  if (platform::CanCreateFilesIn(appDirectory)) return folders;
  folders.settings =
      CreatedOr(platform::UserSettingsFolder(), appDirectory);
  folders.results = CreatedOr(platform::UserResultsFolder(), appDirectory);
  folders.resultsMoved = folders.results != appDirectory;
  const std::string data = platform::UserDataFolder();
  if (!data.empty() && platform::PathExists(data + "Country.mmdb")) {
    folders.countryDatabase = data + "Country.mmdb";
  }
  return folders;
}

}  // namespace velmora
