// Where a user's own files go when the program's folder is not theirs to
// write, as with a copy installed in a system folder: the settings file and
// the result directories move to folders of the user's own. The folders are
// the system's (user_folders_posix.cc, user_folders_windows.cc); telling
// whether a folder takes files and making one are the same on both
// (user_folders.cc).

#ifndef VELMORA_PLATFORM_USER_FOLDERS_H_
#define VELMORA_PLATFORM_USER_FOLDERS_H_

#include <string>
#include <system_error>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora::platform {

// The folder for the user's settings of this program, ending in the path
// separator: $XDG_CONFIG_HOME/velmora/ (by default ~/.config/velmora/) on
// Linux, the Velmora folder in the user's application data on Windows. Empty
// when the system names no home for the user. Not created here.
std::string UserSettingsFolder();

// The folder in which the user's result directories are made, ending in the
// path separator: $XDG_DATA_HOME/velmora/ (by default
// ~/.local/share/velmora/) on Linux, the Velmora folder in the user's
// documents on Windows. Empty when the system names no home. Not created here.
std::string UserResultsFolder();

// The folder for data of the user's own that the program reads, ending in
// the path separator: $XDG_DATA_HOME/velmora/ (by default
// ~/.local/share/velmora/) on Linux, the Velmora folder in the user's local
// application data on Windows. Empty when the system names no home. Not
// created here.
std::string UserDataFolder();

// Whether a file can be created in `directory` now. Found by creating and
// removing a file there: permission bits alone do not tell about read-only
// mounts, access lists, or a process running as root. The failure says why
// not.
Status CanCreateFilesIn(FileSystem* fs, const std::string& directory);

// Creates `path` and every missing folder above it. Succeeds when a
// directory is there afterwards.
Status CreateDirectoryTree(FileSystem* fs, const std::string& path);

// The same on the real disk; on false, `*error` (when given) says why.
bool CanCreateFilesIn(const std::string& directory,
                      std::error_code* error = nullptr);
bool CreateDirectoryTree(const std::string& path,
                         std::error_code* error = nullptr);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_USER_FOLDERS_H_
