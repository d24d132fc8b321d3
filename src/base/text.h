// Small text helpers that every layer shares: ASCII case folding and
// comparison, white space, trimming and UTF-8 encoding. Only ASCII letters
// and spaces are touched: texts are bytes in whatever encoding they came
// in, and the process's locale never changes what these do.

#ifndef VELMORA_BASE_TEXT_H_
#define VELMORA_BASE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The white space of the C locale's isspace: space, tab, line feed,
// vertical tab, form feed and carriage return.
constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters lower-cased; other bytes as they are.
std::string AsciiLower(std::string_view text);

// Whether `a` and `b` are equal with ASCII letters compared without case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` without the leading and trailing bytes found in `blanks`.
std::string_view Trim(std::string_view text,
                      std::string_view blanks = kAsciiSpace);

// Removes leading and trailing ASCII white space from `*text` in place,
// keeping its memory.
void TrimInPlace(std::string* text);

// Appends code point `cp` (at most U+10FFFF) encoded as UTF-8.
void AppendUtf8(uint32_t cp, std::string* out);

// Control characters: the bytes below 0x20 and 0x7F, and the C1 controls
// U+0080 to U+009F as UTF-8 writes them (C2 80 to C2 9F). A terminal acts
// on them (a line break, a tab, an escape sequence), so a text from outside
// (a country name from the database) that is shown or made a file name
// must not carry them.
bool HoldsControl(std::string_view text);

// `text` with each control character (one byte, or the two of a C1
// control) replaced by `replacement`.
std::string ReplaceControls(std::string_view text, char replacement);

}  // namespace velmora

#endif  // VELMORA_BASE_TEXT_H_
