// Puts the process's local time on UTC, so that result directory names do
// not depend on the machine's time zone.

#ifndef VELMORA_TESTS_SUPPORT_UTC_TIME_ZONE_H_
#define VELMORA_TESTS_SUPPORT_UTC_TIME_ZONE_H_

#include <stdlib.h>
#include <time.h>

namespace velmora::testing {

inline void UseUtcTimeZone() {
#ifdef _WIN32
  _putenv_s("TZ", "UTC0");
  _tzset();
#else
  setenv("TZ", "UTC", 1);
  tzset();
#endif
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_UTC_TIME_ZONE_H_
