/*
 * Works on texts byte by byte and keeps no state. Trim returns a view into the caller's bytes,
 * which must outlive it, while TrimInPlace and AppendUtf8 change the string they are given.
 * HoldsControl and ReplaceControls both ask ControlLength, so they agree on what a control
 * character is.
 */
#include "base/text.h"

namespace velmora {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  // Empty text and text made only of blanks end here, so the search from the back is sure to find
  // a byte.
  if (begin == std::string_view::npos) return std::string_view();
  const size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

void TrimInPlace(std::string* text) {
  size_t end = text->size();
  while (end > 0 && IsAsciiSpace((*text)[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsAsciiSpace((*text)[begin])) ++begin;
  // Both indexes count from the untrimmed start, so the tail must go first: "  ab " gives end 4
  // and begin 2, is cut to "  ab" and then loses two bytes.
  text->resize(end);
  text->erase(0, begin);
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp <= 0x7F) {
    out->push_back(static_cast<char>(cp));
  } else if (cp <= 0x7FF) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
    // For example, U+20AC gives E2, 82 and AC.
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// The length of the control character at `text[i]`: 1 or 2 bytes, or 0
// when none begins there.
size_t ControlLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  // A C2 that ends the text has no second byte to read and counts as no control.
  if (c == 0xC2 && i + 1 < text.size()) {
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

bool HoldsControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (ControlLength(text, i) > 0) return true;
  }
  return false;
}

std::string ReplaceControls(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t control = ControlLength(text, i);
    if (control > 0) {
      out.push_back(replacement);
      // Skips a C1 control whole, so C2 85 becomes one replacement with no stray 85 left behind.
      i += control;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace velmora
