/*
 * Both functions cut the path from platform::ExecutablePath() at its last separator, one keeping
 * the front and the other the file name.
 */
#include "platform/app_directory.h"

#include "platform/file_system.h"

namespace velmora {

namespace {

// Index of the last separator in `path`, or npos.
size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

}  // namespace

std::string GetAppDirectory() {
  const std::string path = platform::ExecutablePath();
  const size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return path;
  return path.substr(0, slash + 1);
}

std::string GetAppName() {
  std::string name = platform::ExecutablePath();
  const size_t slash = LastSeparator(name);
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot at index 0 stays, so ".tool" does not become an empty name; "a.b.exe" loses only its
  // last part and gives "a.b".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace velmora
