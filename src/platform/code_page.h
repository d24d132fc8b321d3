// The system's text conversions: UTF-8 to UTF-16 and UTF-16 to the 8-bit
// "ANSI" encoding that file names and shown texts use.
//
// UTF-8 is decoded by our own decoder on every system (code_page.cc), so
// that malformed input comes out the same everywhere. The 8-bit encoding is
// the system's: on Windows the process's ANSI code page (WideCharToMultiByte
// with CP_ACP; UTF-8 when the executable's manifest asks for it), elsewhere
// UTF-8 itself, decoded and re-encoded all the same.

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
