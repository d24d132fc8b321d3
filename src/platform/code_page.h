// The system's text conversions: UTF-8 to UTF-16 and UTF-16 to the 8-bit
// "ANSI" encoding that file names and shown texts use, and the 8-bit
// encoding of a mail list's bytes back to UTF-8.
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

// UTF-8 text re-encoded in the 8-bit encoding, through UTF-16. Malformed
// sequences are replaced, never fatal; an empty text, or one that decodes
// to nothing, is returned unchanged.
std::string Utf8ToAnsi(std::string_view utf8);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool IsWellFormedUtf8(std::string_view text);

// Text in the 8-bit encoding re-encoded as UTF-8, nothing replaced: false,
// leaving `*utf8` unspecified, when `ansi` is not valid text in it (on this
// side of the seam without Windows: not well-formed UTF-8).
bool AnsiToUtf8(std::string_view ansi, std::string* utf8);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CODE_PAGE_H_
