// The local date and time, as the result directory's name needs them.

#ifndef VELMORA_PLATFORM_LOCAL_TIME_H_
#define VELMORA_PLATFORM_LOCAL_TIME_H_

#include <ctime>
#include <string>

namespace velmora::platform {

// Expands the strftime conversions of `pattern` with the local date and
// time of `when`. An expansion of `limit` characters or more, or one that
// comes out empty, gives an empty text.
std::string FormatLocalTime(const std::string& pattern, std::time_t when,
                            size_t limit);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_LOCAL_TIME_H_
