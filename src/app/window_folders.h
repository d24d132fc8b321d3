// Where the window keeps its settings file, makes its result directories
// and finds its country database. Beside the executable, as always, when
// that folder can be written (a build, an unpacked zip); in folders of the
// user's own when it cannot (a copy installed in a system folder), so that
// an installed window still keeps its settings and writes its results, and
// a user may give it another Country.mmdb without an administrator.

#ifndef VELMORA_APP_WINDOW_FOLDERS_H_
#define VELMORA_APP_WINDOW_FOLDERS_H_

#include <string>

#include "platform/file_system.h"

namespace velmora {

struct WindowFolders {
  // Holds Setting.ini; ends in the path separator.
  std::string settings;
  // The result directories are made in it; ends in the path separator.
  std::string results;
  // Whether the results went to the user's own folder, where the user
  // would not look unless told.
  bool resultsMoved = false;
  // The Country.mmdb in the user's data folder, when the executable's
  // folder cannot be written and there is one; empty for the one beside
  // the executable.
  std::string countryDatabase;
};

// The folders for the executable's folder `appDirectory` (ending in the
// path separator). The user's folders are created when they are chosen; one
// that cannot be created falls back to `appDirectory`, whose failures the
// window reports as it always has.
WindowFolders ChooseWindowFolders(
    const std::string& appDirectory,
    platform::FileSystem* fs = platform::RealFileSystem());

}  // namespace velmora

#endif  // VELMORA_APP_WINDOW_FOLDERS_H_
