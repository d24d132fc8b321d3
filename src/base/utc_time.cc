/*
 * Turns a signed count of seconds since 1970 into UTC text with integer arithmetic. ToCivil splits
 * the count into date and time of day, Format passes the fields to snprintf, and the two public
 * functions differ only in their pattern.
 */
#include "base/utc_time.h"

#include <cstdio>

namespace velmora {

namespace {

struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (Howard
// Hinnant's civil_from_days, exact for every 64-bit day in range).
CivilTime ToCivil(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a time before 1970 can leave a negative rest: -1 becomes
  // day -1 with rest 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts days from 0000-03-01 instead; with years starting in March, the leap day comes last and
  // shifts no other month.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month 0 is March: day 306 of such a year gives 1532 / 153 = 10, so January, and day 306 - 306
  // + 1 = 1.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  CivilTime civil;
  civil.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  civil.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3
                                                   : shiftedMonth - 9);
  civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
  civil.hour = static_cast<int>(rest / 3600);
  civil.minute = static_cast<int>(rest / 60 % 60);
  civil.second = static_cast<int>(rest % 60);
  return civil;
}

// The pattern must take one long long and then five ints, in the order of CivilTime's fields.
std::string Format(int64_t seconds, const char* pattern) {
  const CivilTime t = ToCivil(seconds);
  char text[64];
  std::snprintf(text, sizeof text, pattern, static_cast<long long>(t.year),
                t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace

std::string FormatUtcTime(int64_t secondsSince1970) {
  return Format(secondsSince1970, "%04lld-%02d-%02d %02d:%02d:%02d UTC");
}

std::string FormatIsoUtcTime(int64_t secondsSince1970) {
  return Format(secondsSince1970, "%04lld-%02d-%02dT%02d:%02d:%02dZ");
}

}  // namespace velmora
