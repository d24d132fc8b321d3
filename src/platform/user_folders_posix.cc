/*
 * Builds per-user folder paths ending in a slash, from an absolute XDG variable or else the home
 * folder. Nothing is created or checked on disk. An empty string means neither source gave an
 * absolute path, so test for it before appending a file name.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>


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
    // The returned string copies the text before `buffer`, which holds it, is destroyed.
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
  // "/srv/d//" has become "/srv/d" here and gives "/srv/d/velmora/".
  return base + "/velmora/";
}

}  // namespace

std::string UserSettingsFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserResultsFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

// Same folder as the results, so file names must not clash.
std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

}  // namespace velmora::platform
