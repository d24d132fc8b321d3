#include "engine/country_stats.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmora {

// Every counted line refreshes its row and the progress text under
// statsLock, so these texts are made without the printf machinery; they
// are the very bytes "%u", "%.1f%%" and the progress format would give.
//
// Counts are 64-bit unsigned and print as such, so a list of more than
// 2^31 lines shows its counts whole; up to 2^31 - 1 the text is the same
// as a signed "%d" would give.

namespace {

// Appends the decimal digits of `value`.
void AppendNumber(std::string* text, uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text->append(digits, end);
}

}  // namespace

std::string CountText(uint64_t count) {
  std::string text;
  AppendNumber(&text, count);
  return text;
}

float PercentValue(uint64_t count, uint64_t checked) {
  return static_cast<float>(count) * 100.0f / static_cast<float>(checked);
}

std::string PercentText(uint64_t count, uint64_t checked) {
  const float percent = PercentValue(count, checked);
  // A float has 24 significant bits, so ten times its value is exact in a
  // double; rounding that to a whole number, halves to even as printf
  // rounds the exact value, gives the tenths "%.1f" prints.
  const double tenths = static_cast<double>(percent) * 10.0;
  if (!(tenths >= 0.0 && tenths < 1e15)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(percent));
    return text;
  }
  const uint64_t whole = static_cast<uint64_t>(std::nearbyint(tenths));
  std::string text;
  AppendNumber(&text, whole / 10);
  text.push_back('.');
  text.push_back(static_cast<char>('0' + whole % 10));
  text.push_back('%');
  return text;
}

std::string ThreadsText(int workerCount) {
  char text[32];
  std::snprintf(text, sizeof text, "%d Thread%s", workerCount,
                workerCount > 1 ? "s" : "");
  return text;
}

std::string ProgressText(uint64_t loaded, size_t queued, uint64_t checked) {
  std::string text;
  WriteProgressText(loaded, queued, checked, &text);
  return text;
}

void WriteProgressText(uint64_t loaded, size_t queued, uint64_t checked,
                       std::string* text) {
  text->assign("Loaded: ");
  AppendNumber(text, loaded);
  text->append(", Cached: ");
  AppendNumber(text, queued);
  text->append(", Checked: ");
  AppendNumber(text, checked);
}

}  // namespace velmora
