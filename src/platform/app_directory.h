// Where the tool finds its files: the executable's own directory, never the
// current directory.

#ifndef VELMORA_PLATFORM_APP_DIRECTORY_H_
#define VELMORA_PLATFORM_APP_DIRECTORY_H_

#include <string>

namespace velmora {

// The executable's full path cut after its last path separator, the
// separator kept; a path without one is returned whole.
std::string GetAppDirectory();

// The application name: the executable's file name without its extension
// ("Velmora" for the window). The caption of messages and the settings
// section.
std::string GetAppName();

}  // namespace velmora

#endif  // VELMORA_PLATFORM_APP_DIRECTORY_H_
