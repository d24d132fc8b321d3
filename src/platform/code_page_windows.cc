#include <windows.h>

#include <limits>

#include "platform/code_page.h"

namespace velmora::platform {

// The ANSI code page of the process: UTF-8 where the executable's manifest
// asks for it (Windows 10 1903 and later), else the system's legacy one.
std::string Utf16ToAnsi(std::u16string_view utf16) {
  if (utf16.empty() ||
      utf16.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::string();
  }
  const auto* wide = reinterpret_cast<const wchar_t*>(utf16.data());
  const int length = static_cast<int>(utf16.size());
  const int needed =
      WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  const int written = WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(),
                                          needed, nullptr, nullptr);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

}  // namespace velmora::platform
