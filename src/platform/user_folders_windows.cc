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

bool Failed(std::error_code* error, DWORD code) {
  if (error != nullptr) {
    *error = std::error_code(static_cast<int>(code), std::system_category());
  }
  return false;
}

}  // namespace

std::string UserSettingsFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

std::string UserResultsFolder() { return KnownFolder(FOLDERID_Documents); }

// Not roaming: a country database is large and belongs to the machine.
std::string UserDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

bool CanCreateFilesIn(const std::string& directory, std::error_code* error) {
  std::string probe = directory;
  if (!probe.empty() && !IsPathSeparator(probe.back())) probe.push_back('\\');
  probe += ".velmora-write-probe-" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(GetCurrentThreadId());
  // Removed by the system when closed, so nothing is left behind even if the
  // process ends here.
  const HANDLE file = CreateFileA(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failed(error, GetLastError());
  CloseHandle(file);
  return true;
}

bool CreateDirectoryTree(const std::string& path, std::error_code* error) {
  if (path.empty()) return Failed(error, ERROR_PATH_NOT_FOUND);
  // Levels below a drive ("C:\") or a share ("\\server\share\") are made
  // one by one; the root itself is never created.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    const std::string level = path.substr(0, i);
    if (level.empty() || IsPathSeparator(level.back()) || level.back() == ':' ||
        IsDirectory(level)) {
      continue;
    }
    if (!CreateDirectoryA(level.c_str(), nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_ALREADY_EXISTS) continue;
      // A share's own levels cannot be made; going on lets the deeper ones
      // tell.
      if (level.rfind("\\\\", 0) == 0) continue;
      return Failed(error, code);
    }
  }
  return IsDirectory(path) || Failed(error, ERROR_DIRECTORY);
}

}  // namespace velmora::platform
