/*
 * Expands a strftime pattern by appending to one string that is passed down through the calls.
 * ExpandPattern copies plain text and checks each conversion against the accepted ones, and Expand
 * writes a single conversion from the broken-down time. The two call each other, because
 * conversions such as %c and %T are short patterns themselves; those hold simple conversions only,
 * so the nesting ends after one level. The time's fields are taken as given: the weekday and the
 * day of the year are not worked out from the date.
 */
#include "platform/time_format.h"

#include <cstdio>
#include <string_view>

namespace velmora::platform {

namespace {

constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",
                                   "April",   "May",      "June",
                                   "July",    "August",   "September",
                                   "October", "November", "December"};

// Every character listed here has its case in Expand, which has no default: one added without a
// case would vanish from the output.
constexpr char kConversions[] = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
// The conversions that take the E and the O modifier, as the GNU library
// has them; with any other, the conversion is copied through.
constexpr char kWithE[] = "cCnprRtTuxXyYzZ%";
constexpr char kWithO[] = "bBCdegGhHIjmMnprRStTuUVwWyzZ%";

// `width` is a minimum, so longer values are written whole. Any `pad` other than '0' fills with
// blanks.
void Number(long value, int width, char pad, std::string* out) {
  char text[32];
  if (pad == '0') {
    std::snprintf(text, sizeof text, "%0*ld", width, value);
  } else {
    std::snprintf(text, sizeof text, "%*ld", width, value);
  }
  out->append(text);
}

bool IsLeap(long year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// ISO 8601 week-numbering year and week of `time`.
void IsoWeek(const std::tm& time, long* isoYear, int* week) {
  long year = time.tm_year + 1900L;
  // Shifts Sunday from 0 to 6, since ISO weeks start on Monday.
  const int weekdayMon = (time.tm_wday + 6) % 7;  // Monday 0
  // Day of the year of this week's Thursday, then where it falls.
  int yday = time.tm_yday - weekdayMon + 3;
  // The Thursday lies in the year before. Friday 1 January 2021 gives 0 - 4 + 3 = -1, which
  // becomes day 365 of the leap year 2020, week 53.
  if (yday < 0) {
    --year;
    yday += IsLeap(year) ? 366 : 365;
  } else {
    const int days = IsLeap(year) ? 366 : 365;
    // The Thursday lies in the next year. Monday 30 December 2024 gives 364 - 0 + 3 = 367, which
    // is day 1 of 2025, week 1.
    if (yday >= days) {
      yday -= days;
      ++year;
    }
  }
  *isoYear = year;
  *week = yday / 7 + 1;
}

void Expand(char conversion, const std::tm& t, const TimeZoneText& zone,
            std::string* out);

void ExpandPattern(const char* pattern, const std::tm& t,
                   const TimeZoneText& zone, std::string* out) {
  const std::string_view text(pattern);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    size_t j = i + 1;
    char modifier = 0;
    if (j < text.size() && (text[j] == 'E' || text[j] == 'O')) modifier = text[j++];
    // The pattern ends inside a conversion, as in "50%" or "%E": the rest is copied as it is.
    if (j >= text.size()) {
      out->append(text, i, std::string::npos);
      return;
    }
    const std::string_view allowed =
        modifier == 'E' ? kWithE : modifier == 'O' ? kWithO : kConversions;
    if (allowed.find(text[j]) == std::string_view::npos) {
      out->append(text, i, j + 1 - i);  // copied through as it stands
    } else {
      // The modifier is dropped: the "C" locale has no alternative forms, so %Ey writes what %y
      // does.
      Expand(text[j], t, zone, out);
    }
    // The loop's own increment then steps past the conversion character.
    i = j;
  }
}

void Expand(char conversion, const std::tm& t, const TimeZoneText& zone,
            std::string* out) {
  const long year = t.tm_year + 1900L;
  switch (conversion) {
    case 'a':
      out->append(kDays[t.tm_wday % 7], 3);
      break;
    case 'A':
      out->append(kDays[t.tm_wday % 7]);
      break;
    case 'b':
    case 'h':
      out->append(kMonths[t.tm_mon % 12], 3);
      break;
    case 'B':
      out->append(kMonths[t.tm_mon % 12]);
      break;
    case 'c':
      ExpandPattern("%a %b %e %H:%M:%S %Y", t, zone, out);
      break;
    case 'C': {
      // Floor division, so that years before 1 AD have the century below.
      long century = year / 100;
      if (year % 100 < 0) --century;
      Number(century, 1, '0', out);
      break;
    }
    case 'd':
      Number(t.tm_mday, 2, '0', out);
      break;
    case 'D':
    case 'x':
      ExpandPattern("%m/%d/%y", t, zone, out);
      break;
    case 'e':
      Number(t.tm_mday, 2, ' ', out);
      break;
    case 'F':
      ExpandPattern("%Y-%m-%d", t, zone, out);
      break;
    case 'g':
    case 'G': {
      long isoYear;
      int week;
      IsoWeek(t, &isoYear, &week);
      if (conversion == 'G') {
        Number(isoYear, 1, '0', out);
      } else {
        long yy = isoYear % 100;
        if (yy < 0) yy += 100;
        Number(yy, 2, '0', out);
      }
      break;
    }
    case 'H':
      Number(t.tm_hour, 2, '0', out);
      break;
    case 'I':
      // Hours 0 and 12 both show as 12, and 13 shows as 01.
      Number(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, '0', out);
      break;
    case 'j':
      Number(t.tm_yday + 1, 3, '0', out);
      break;
    case 'm':
      Number(t.tm_mon + 1, 2, '0', out);
      break;
    case 'M':
      Number(t.tm_min, 2, '0', out);
      break;
    case 'n':
      out->push_back('\n');
      break;
    case 'p':
      out->append(t.tm_hour < 12 ? "AM" : "PM");
      break;
    case 'r':
      ExpandPattern("%I:%M:%S %p", t, zone, out);
      break;
    case 'R':
      ExpandPattern("%H:%M", t, zone, out);
      break;
    case 'S':
      Number(t.tm_sec, 2, '0', out);
      break;
    case 't':
      out->push_back('\t');
      break;
    case 'T':
    case 'X':
      ExpandPattern("%H:%M:%S", t, zone, out);
      break;
    case 'u':
      Number(t.tm_wday == 0 ? 7 : t.tm_wday, 1, '0', out);
      break;
    case 'U':
      // Weeks start on Sunday, and days before the year's first Sunday are week 0: 1 January gives
      // (0 + 7 - 0) / 7 = 1 on a Sunday, but (0 + 7 - 3) / 7 = 0 on a Wednesday.
      Number((t.tm_yday + 7 - t.tm_wday) / 7, 2, '0', out);
      break;
    case 'V': {
      long isoYear;
      int week;
      IsoWeek(t, &isoYear, &week);
      Number(week, 2, '0', out);
      break;
    }
    case 'w':
      Number(t.tm_wday, 1, '0', out);
      break;
    case 'W':
      // The same count with weeks starting on Monday, so the weekday is shifted to make Monday 0.
      Number((t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, 2, '0', out);
      break;
    case 'y': {
      long yy = year % 100;
      // The remainder takes the sign of the year, so year -5 gives -5 and then 95, which fits the
      // century -1 that %C writes.
      if (yy < 0) yy += 100;
      Number(yy, 2, '0', out);
      break;
    }
    case 'Y':
      Number(year, 1, '0', out);
      break;
    case 'z': {
      // Seconds are dropped before the sign is chosen, so an offset of -30 seconds writes +0000.
      long offset = zone.offsetSeconds / 60;
      out->push_back(offset < 0 ? '-' : '+');
      if (offset < 0) offset = -offset;
      // Puts hours and minutes side by side as one number: 19800 seconds are 330 minutes, 5 * 100
      // + 30 = 530, written +0530.
      Number(offset / 60 * 100 + offset % 60, 4, '0', out);
      break;
    }
    case 'Z':
      out->append(zone.name);
      break;
    case '%':
      out->push_back('%');
      break;
  }
}

}  // namespace

std::string FormatTimeC(const std::string& pattern, const std::tm& time,
                        const TimeZoneText& zone) {
  std::string out;
  // Passed as a C string, so a null character inside `pattern` ends it, as it would for strftime.
  ExpandPattern(pattern.c_str(), time, zone, &out);
  return out;
}

}  // namespace velmora::platform
