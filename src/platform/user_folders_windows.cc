#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/code_page.h"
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

}  // namespace

std::string UserSettingsFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

std::string UserResultsFolder() { return KnownFolder(FOLDERID_Documents); }

// Not roaming: a country database is large and belongs to the machine.
std::string UserDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

}  // namespace velmora::platform
