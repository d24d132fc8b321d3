#include <windows.h>

#include <limits>
#include <string>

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

// Strict both ways: a byte the code page does not define fails rather than
// becoming a replacement character, which would turn the text into another.
bool AnsiToUtf8(std::string_view ansi, std::string* utf8) {
  utf8->clear();
  if (ansi.empty()) return true;
  if (ansi.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  const int length = static_cast<int>(ansi.size());
  const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS,
                                             ansi.data(), length, nullptr, 0);
  if (wideLength <= 0) return false;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), length,
                          wide.data(), wideLength) != wideLength) {
    return false;
  }
  const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS,
                                         wide.data(), wideLength, nullptr, 0,
                                         nullptr, nullptr);
  if (needed <= 0) return false;
  utf8->resize(static_cast<size_t>(needed));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                             wideLength, utf8->data(), needed, nullptr,
                             nullptr) == needed;
}

}  // namespace velmora::platform
