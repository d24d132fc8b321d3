#include "platform/app_directory.h"

#include "platform/file_system.h"

namespace velmora {

std::string GetAppDirectory() {
  const std::string path = platform::ExecutablePath();
  const size_t slash = path.find_last_of(platform::kPathSeparator);
  if (slash == std::string::npos) return path;
  return path.substr(0, slash + 1);
}

std::string GetAppName() {
  std::string name = platform::ExecutablePath();
  const size_t slash = name.find_last_of(platform::kPathSeparator);
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace velmora
