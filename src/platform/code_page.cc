#include "platform/code_page.h"

#include <cstdint>

namespace velmora::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(uint32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Decodes UTF-8 into `*out` (when not null), each maximal ill-formed
// subsequence as one U+FFFD; false when there was one.
bool DecodeUtf8(std::string_view utf8, std::u16string* out) {
  bool wellFormed = true;
  std::u16string scratch;
  if (out == nullptr) out = &scratch;
  out->reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    const uint8_t b0 = static_cast<uint8_t>(utf8[i]);
    if (b0 < 0x80) {
      out->push_back(b0);
      ++i;
      continue;
    }
    // Lead byte: expected length and the allowed range of the second byte
    // (which excludes overlong forms, surrogates and values above U+10FFFF).
    int length = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    uint32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out->push_back(kReplacement);
      wellFormed = false;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < length; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const uint8_t b = static_cast<uint8_t>(utf8[j]);
      const uint8_t min = (k == 1) ? lo : 0x80;
      const uint8_t max = (k == 1) ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok) {
      AppendCodePoint(cp, out);
      i = j;
    } else {
      // The maximal ill-formed prefix (lead plus valid continuations) is
      // replaced by one U+FFFD; the offending byte is examined afresh.
      out->push_back(kReplacement);
      wellFormed = false;
      i = j;
    }
  }
  return wellFormed;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  DecodeUtf8(utf8, &out);
  return out;
}

bool IsWellFormedUtf8(std::string_view text) {
  return DecodeUtf8(text, nullptr);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (utf8.empty()) return std::string(utf8);
  const std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.empty()) return std::string(utf8);
  return Utf16ToAnsi(wide);
}

}  // namespace velmora::platform
