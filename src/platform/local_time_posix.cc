/*
 * Breaks the time down with localtime_r and lets the buffer's size enforce the limit.
 */
#include "platform/local_time.h"

#include <vector>

namespace velmora::platform {

std::string FormatLocalTime(const std::string& pattern, std::time_t when,
                            size_t limit) {
  if (pattern.empty() || limit == 0) return std::string();
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::string();
  std::vector<char> buffer(limit, '\0');
  // The terminator counts: a four-digit "%Y" fits limit 5, but limit 4 makes strftime return 0.
  const size_t n = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &local);
  return std::string(buffer.data(), n);
}

}  // namespace velmora::platform
