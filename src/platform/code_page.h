// The system's text conversions, standing where the Windows code-page
// functions would: UTF-8 to UTF-16 and UTF-16 to the 8-bit "ANSI" encoding
// that file names and shown texts use.
//
// On this platform the 8-bit encoding is UTF-8 itself. The conversions still
// decode and re-encode, so malformed UTF-8 comes out as U+FFFD exactly as the
// Windows conversion replaces it.

#ifndef VELMORA_PLATFORM_CODE_PAGE_H_
#define VELMORA_PLATFORM_CODE_PAGE_H_

#include <string>
#include <string_view>

namespace velmora::platform {

// Decodes UTF-8. Every maximal ill-formed subsequence becomes one U+FFFD;
// never fails.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Encodes UTF-16 in the 8-bit encoding. Characters the encoding lacks become
// its default character; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToAnsi(std::u16string_view utf16);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CODE_PAGE_H_
