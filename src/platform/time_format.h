// strftime's conversions of C99 in the "C" locale, done by the tool itself,
// for systems whose C library lacks some of them (the Windows C runtime
// knows neither %F nor %T, %e, %G or %V). The result matches the GNU C
// library's strftime for every C99 conversion, E and O modifiers included;
// any other conversion is copied through as it stands, as that library
// copies conversions it does not know.

#ifndef VELMORA_PLATFORM_TIME_FORMAT_H_
#define VELMORA_PLATFORM_TIME_FORMAT_H_

#include <ctime>
#include <string>

namespace velmora::platform {

// What %z and %Z write for the time being formatted.
struct TimeZoneText {
  long offsetSeconds = 0;  // east of UTC
  std::string name;        // as %Z shows it
};

// Expands `pattern` for the broken-down time `time` (all fields set,
// including tm_wday and tm_yday).
std::string FormatTimeC(const std::string& pattern, const std::tm& time,
                        const TimeZoneText& zone);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_TIME_FORMAT_H_
