#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/number_text.h"

namespace velmora::platform {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` starts with `word` (lower case), in any letter case.
bool StartsWithWord(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if (Lower(*text) != *word) return false;
  }
  return true;
}

bool IsDigit(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// For a number std::from_chars found out of range: whether its magnitude
// is huge (true) or tiny. Out-of-range magnitudes lie hundreds of decades
// away from one, so the position of the first significant digit and the
// exponent tell.
bool IsHuge(const char* begin, const char* end, bool hex) {
  long position = 0;  // digits before the point, minus zeros after it
  bool seenPoint = false, significant = false;
  const char* p = begin;
  for (; p < end && (IsDigit(*p, hex) || *p == '.'); ++p) {
    if (*p == '.') {
      seenPoint = true;
    } else if (!significant && *p == '0') {
      if (seenPoint) --position;
    } else {
      significant = true;
      if (!seenPoint) ++position;
    }
  }
  long exponent = 0;
  if (p < end && (Lower(*p) == 'e' || Lower(*p) == 'p')) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  // A hexadecimal digit is four binary places.
  return (hex ? position * 4 : position) + exponent > 0;
}

}  // namespace

double ReadDoubleLikeStrtod(const char* text, const char** end) {
  *end = text;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const double sign = negative ? -1.0 : 1.0;
  // from_chars would take a second sign.
  if (*p == '-' || *p == '+') return 0;

  if (StartsWithWord(p, "inf")) {
    *end = p + (StartsWithWord(p, "infinity") ? 8 : 3);
    return sign * std::numeric_limits<double>::infinity();
  }
  if (StartsWithWord(p, "nan")) {
    p += 3;
    if (*p == '(') {
      const char* q = p + 1;
      while ((*q >= '0' && *q <= '9') || (*q >= 'a' && *q <= 'z') ||
             (*q >= 'A' && *q <= 'Z') || *q == '_') {
        ++q;
      }
      if (*q == ')') p = q + 1;
    }
    *end = p;
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }

  // Hexadecimal only when a digit follows "0x" (before or after a point);
  // otherwise the number is the "0" before the x.
  bool hex = false;
  if (p[0] == '0' && Lower(p[1]) == 'x' &&
      (IsDigit(p[2], true) || (p[2] == '.' && IsDigit(p[3], true)))) {
    hex = true;
    p += 2;
  }
  // from_chars needs the end: the run of characters a number can hold.
  const char* last = p;
  while (IsDigit(*last, true) || *last == '.' || Lower(*last) == 'p' ||
         *last == '+' || *last == '-') {
    ++last;
  }
  double value = 0;
  const std::from_chars_result result = std::from_chars(
      p, last, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ptr == p) return 0;
  *end = result.ptr;
  if (result.ec == std::errc::result_out_of_range) {
    value = IsHuge(p, result.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return sign * value;
}

}  // namespace velmora::platform
