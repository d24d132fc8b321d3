// Numbers read from text exactly as the C library's strtod reads them in the
// "C" locale, whatever locale the process has switched to: leading white
// space, a sign, decimal or hexadecimal ("0x1.8p3") digits with an
// exponent, "inf", "infinity" and "nan" in any letter case, "nan(...)";
// the longest prefix of that form, correctly rounded, and infinity or zero
// for magnitudes out of range.

#ifndef VELMORA_PLATFORM_NUMBER_TEXT_H_
#define VELMORA_PLATFORM_NUMBER_TEXT_H_

namespace velmora::platform {

// The system's own conversion (strtod_l in the "C" locale on POSIX systems;
// ReadDoubleLikeStrtod on Windows, whose C runtime reads neither hexadecimal
// digits nor infinity). `*end` is set past what was read, to `text` when
// nothing was.
double ReadDoubleC(const char* text, const char** end);

// The same conversion built on std::from_chars, identical on every system.
double ReadDoubleLikeStrtod(const char* text, const char** end);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_NUMBER_TEXT_H_
