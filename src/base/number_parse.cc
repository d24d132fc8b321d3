#include "base/number_parse.h"

#include <limits>

#include "base/text.h"

namespace velmora {

namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of `text` from `at`, with the sign already read, as far as they
// go; saturates at the end of int64_t's range in the sign's direction.
// `*end` is the position after the last digit.
int64_t ReadDigits(std::string_view text, size_t at, bool negative,
                   size_t* end) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool saturated = false;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    if (saturated) continue;
    const int digit = text[at] - '0';
    // Built toward the sign, so that the most negative number fits.
    if (negative) {
      if (value < (kMin + digit) / 10) {
        value = kMin;
        saturated = true;
        continue;
      }
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) {
        value = kMax;
        saturated = true;
        continue;
      }
      value = value * 10 + digit;
    }
  }
  *end = at;
  return value;
}

}  // namespace

std::optional<int64_t> ParseInteger(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t start = negative ? 1 : 0;
  size_t end = start;
  const int64_t value = ReadDigits(text, start, negative, &end);
  if (end == start || end != text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseIntegerIn(std::string_view text, int64_t min,
                                      int64_t max) {
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

int LeadingInteger(std::string_view text, size_t* end) {
  size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t stop = i;
  const int64_t value = ReadDigits(text, i, negative, &stop);
  if (end != nullptr) *end = stop > i ? stop : 0;
  if (value > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  if (value < std::numeric_limits<int>::min()) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

}  // namespace velmora
