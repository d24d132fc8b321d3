/*
 * Writes UTF-16 out as UTF-8 one code point at a time, and takes text back only as an unchanged
 * copy once it proves well-formed.
 */
#include "platform/code_page.h"

#include <cstdint>

#include "base/text.h"

namespace velmora::platform {

// This system's 8-bit encoding is UTF-8 itself.

std::string Utf16ToAnsi(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cu = utf16[i];
    if (cu >= 0xD800 && cu <= 0xDBFF && i + 1 < utf16.size() &&
        utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // Consumes the second unit as well: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const uint32_t low = utf16[++i];
      AppendUtf8(0x10000 + ((cu - 0xD800) << 10) + (low - 0xDC00), &out);
    } else if (cu >= 0xD800 && cu <= 0xDFFF) {
      AppendUtf8(0xFFFD, &out);
    } else {
      AppendUtf8(cu, &out);
    }
  }
  return out;
}

bool AnsiToUtf8(std::string_view ansi, std::string* utf8) {
  if (!IsWellFormedUtf8(ansi)) return false;
  utf8->assign(ansi);
  return true;
}

}  // namespace velmora::platform
