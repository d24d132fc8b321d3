#include <time.h>

#include "platform/local_time.h"
#include "platform/time_format.h"

namespace velmora::platform {

// The C runtime's strftime lacks most of C99's conversions and stops the
// program on some it does not know, so only %Z, the zone's name as the
// runtime knows it, is left to it.
std::string FormatLocalTime(const std::string& pattern, std::time_t when,
                            size_t limit) {
  if (pattern.empty() || limit == 0) return std::string();
  std::tm local{};
  if (localtime_s(&local, &when) != 0) return std::string();
  TimeZoneText zone;
  std::tm asUtc = local;
  const std::time_t shifted = _mkgmtime(&asUtc);
  if (shifted != static_cast<std::time_t>(-1)) {
    zone.offsetSeconds = static_cast<long>(shifted - when);
  }
  char name[128];
  const size_t n = std::strftime(name, sizeof name, "%Z", &local);
  zone.name.assign(name, n);
  std::string text = FormatTimeC(pattern, local, zone);
  if (text.size() >= limit) return std::string();
  return text;
}

}  // namespace velmora::platform
