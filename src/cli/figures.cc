/*
 * Formats numbers and times for people, each function working from its argument alone. Negative
 * and NaN times count as zero.
 */
#include "cli/figures.h"

#include <cmath>
#include <cstdio>

namespace velmora::cli {

double PercentDone(double share) {
  // Works in tenths of a percent: 0.9999 gives 999.9, floored to 999 and shown as 99.9. The small
  // addend lifts a product that landed just under a whole number.
  return std::floor(share * 1000 + 1e-6) / 10;
}

std::string GroupDigits(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 1234567, before the 2 and the
    // 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string Duration(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, also becomes 0.
  if (!(seconds >= 0)) seconds = 0;
  char text[48];
  if (seconds < 0.995) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
  }
  // The limits sit where rounding would tip over: 59.96 would print as "60.0 s", so it goes on to
  // become "1 min 00 s".
  if (seconds < 59.95) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
  }
  const auto whole = static_cast<uint64_t>(std::llround(seconds));
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%u min %02u s",
                  static_cast<unsigned>(whole / 60),
                  static_cast<unsigned>(whole % 60));
  } else {
    // Leftover seconds are dropped, not rounded: 7199 gives "1 h 59 min".
    std::snprintf(text, sizeof text, "%llu h %02u min",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned>(whole / 60 % 60));
  }
  return text;
}

std::string Clock(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  // Beyond about a century the estimate means nothing; keep it printable.
  if (seconds > 3.6e9) seconds = 3.6e9;
  const auto whole = static_cast<uint64_t>(std::llround(seconds));
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                static_cast<unsigned long long>(whole / 3600),
                static_cast<unsigned>(whole / 60 % 60),
                static_cast<unsigned>(whole % 60));
  return text;
}

std::string Counted(uint64_t count, const char* one, const char* many) {
  return GroupDigits(count) + " " + (count == 1 ? one : many);
}

}  // namespace velmora::cli
