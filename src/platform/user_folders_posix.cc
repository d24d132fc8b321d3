#include "platform/user_folders.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/file_system.h"

namespace velmora::platform {

namespace {

std::string HomeFolder() {
  const char* home = ::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}

// $`variable` when it holds an absolute path (the XDG rule: a relative one
// is ignored), else `fallback` under the home folder.
std::string XdgFolder(const char* variable, const char* fallback) {
  std::string base;
  const char* value = ::getenv(variable);
  if (value != nullptr && value[0] == '/') {
    base = value;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return std::string();
    base = home + "/" + fallback;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/velmora/";
}

}  // namespace

std::string UserSettingsFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserResultsFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

namespace {

bool Failed(std::error_code* error, int number) {
  if (error != nullptr) *error = std::error_code(number, std::generic_category());
  return false;
}

}  // namespace

bool CanCreateFilesIn(const std::string& directory, std::error_code* error) {
  std::string probe = directory;
  if (!probe.empty() && probe.back() != '/') probe.push_back('/');
  probe += ".velmora-write-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return Failed(error, errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

bool CreateDirectoryTree(const std::string& path, std::error_code* error) {
  if (path.empty()) return Failed(error, ENOENT);
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (!level.empty() && !IsDirectory(level) &&
        ::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
      return Failed(error, errno);
    }
    if (slash == std::string::npos) break;
  }
  return IsDirectory(path) || Failed(error, ENOTDIR);
}

}  // namespace velmora::platform
