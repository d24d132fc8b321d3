#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace velmora::platform {

namespace {

// The Velmora folder inside one of the user's known folders, in the 8-bit
// encoding; empty when Windows names no such folder.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR wide = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide))) {
    std::u16string utf16(reinterpret_cast<const char16_t*>(wide));
    folder = Utf16ToAnsi(utf16);
  }
  CoTaskMemFree(wide);
  if (folder.empty()) return folder;
  if (folder.back() != '\\') folder.push_back('\\');
  return folder + "Velmora\\";
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string UserSettingsFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

std::string UserResultsFolder() { return KnownFolder(FOLDERID_Documents); }

bool CanCreateFilesIn(const std::string& directory) {
  std::string probe = directory;
  if (!probe.empty() && !IsSeparator(probe.back())) probe.push_back('\\');
  probe += ".velmora-write-probe-" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(GetCurrentThreadId());
  // Removed by the system when closed, so nothing is left behind even if the
  // process ends here.
  const HANDLE file = CreateFileA(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool CreateDirectoryTree(const std::string& path) {
  if (path.empty()) return false;
  // Levels below a drive ("C:\") or a share ("\\server\share\") are made
  // one by one; the root itself is never created.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string level = path.substr(0, i);
    if (level.empty() || IsSeparator(level.back()) || level.back() == ':' ||
        IsDirectory(level)) {
      continue;
    }
    if (!CreateDirectoryA(level.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      // A share's own levels cannot be made; going on lets the deeper ones
      // tell.
      if (level.rfind("\\\\", 0) == 0) continue;
      return false;
    }
  }
  return IsDirectory(path);
}

}  // namespace velmora::platform
