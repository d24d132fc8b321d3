#include "engine/country_stats.h"

#include <cstdio>

namespace velmora {

// Counts are 32-bit unsigned and print as such; up to 2^31 - 1 the text is
// the same as a signed "%d" would give.

std::string CountText(uint32_t count) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", count);
  return text;
}

std::string PercentText(uint32_t count, uint32_t checked) {
  const float percent =
      static_cast<float>(count) * 100.0f / static_cast<float>(checked);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(percent));
  return text;
}

std::string ThreadsText(int workerCount) {
  char text[32];
  std::snprintf(text, sizeof text, "%d Thread%s", workerCount,
                workerCount > 1 ? "s" : "");
  return text;
}

std::string ProgressText(uint32_t loaded, size_t queued, uint32_t checked) {
  char text[96];
  std::snprintf(text, sizeof text, "Loaded: %u, Cached: %zu, Checked: %u",
                loaded, queued, checked);
  return text;
}

}  // namespace velmora
