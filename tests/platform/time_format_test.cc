/*
 * Checks FormatTimeC, which expands strftime patterns from a broken-down time and a separate zone
 * text. Day turns a civil date into seconds since 1970, and Utc breaks such seconds down into the
 * fields to format. Expected texts are written out for common patterns and for ISO weeks at the
 * turn of the year; outside Windows the C library's strftime supplies them as well.
 */
#include "platform/time_format.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace velmora::platform {
namespace {

// A broken-down UTC time with every field set.
std::tm Utc(std::time_t when) {
  std::tm t{};
#ifdef _WIN32
  gmtime_s(&t, &when);
#else
  gmtime_r(&when, &t);
#endif
  return t;
}

std::time_t Day(int year, int month, int day) {
  // Days from the civil date (proleptic Gregorian), for any year.
  year -= month <= 2;
  // Years here start in March, which puts the leap day last; 153 is the length of five months from
  // March on. For 1970-01-01 year is 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
  // + 135080 - 719468 = 0.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yoe = year - era * 400;
  const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::time_t>(era * 146097 + doe - 719468) * 86400;
}

TEST(TimeFormatTest, ExpandsTheUsualTemplates) {
  const std::tm t = Utc(1794441600 + 13 * 3600 + 5 * 60 + 9);  // 2026-11-12
  const TimeZoneText zone{3600 + 30 * 60, "XST"};
  struct Case {
    const char* pattern;
    const char* expected;
  } const cases[] = {
      {"Result_%Y-%m-%d", "Result_2026-11-12"},
      {"%F %T", "2026-11-12 13:05:09"},
      {"%e|%j|%u|%w|%a %A|%b %h %B", "12|316|4|4|Thu Thursday|Nov Nov November"},
      {"%I %p %r %R", "01 PM 01:05:09 PM 13:05"},
      {"%C %y %D %x %X", "20 26 11/12/26 11/12/26 13:05:09"},
      {"%G-W%V-%u %g %U %W", "2026-W46-4 26 45 45"},
      {"%c", "Thu Nov 12 13:05:09 2026"},
      {"%z %Z %%%n%t", "+0130 XST %\n\t"},
      {"%Ey %OH %Od %Ed %Oc", "26 13 12 %Ed %Oc"},
      {"a%Qb %E| %", "a%Qb %E| %"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimeC(c.pattern, t, zone), c.expected) << c.pattern;
  }
  EXPECT_EQ(FormatTimeC("%z", t, TimeZoneText{-(5 * 3600 + 45 * 60), ""}), "-0545");
}

TEST(TimeFormatTest, IsoWeeksAcrossTheTurnOfTheYear) {
  // An ISO week belongs to the year of its Thursday: 2024-12-30 is a Monday, its Thursday is
  // 2025-01-02, so it falls in week 01 of 2025.
  struct Case {
    int year, month, day;
    const char* expected;  // %G %V
  } const cases[] = {
      {2021, 1, 1, "2020 53"},  {2021, 1, 4, "2021 01"}, {2024, 12, 30, "2025 01"},
      {2026, 12, 31, "2026 53"}, {2027, 1, 1, "2026 53"}, {2027, 1, 4, "2027 01"},
      {2000, 2, 29, "2000 09"}, {2008, 12, 29, "2009 01"}, {2010, 1, 3, "2009 53"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimeC("%G %V", Utc(Day(c.year, c.month, c.day)), {}), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

#ifndef _WIN32
// Against the GNU C library's strftime, in the "C" locale the process starts
// in, for every C99 conversion over three years of days and some far years.
TEST(TimeFormatTest, AgreesWithTheCLibraryForEveryConversion) {
  const std::string conversions = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyY%";
  std::string pattern;
  for (char c : conversions) pattern += std::string("[%") + c + "][%E" + c + "][%O" + c + "]";
  std::vector<std::time_t> times;
  // Each further day also moves the clock on by 3677 seconds, 01:01:17, so hours, minutes and
  // seconds vary along with the date.
  for (int day = 0; day < 3 * 366; ++day) times.push_back(Day(2025, 12, 1) + day * 86400 + day * 3677 % 86400);
  for (int year : {1, 99, 100, 999, 1900, 1970, 2038, 9999, 12345}) {
    times.push_back(Day(year, 1, 1));
    times.push_back(Day(year, 12, 31) + 86399);
  }
  for (std::time_t when : times) {
    const std::tm t = Utc(when);
    char expected[4096];
    const size_t n = std::strftime(expected, sizeof expected, pattern.c_str(), &t);
    // strftime returns 0 when the text does not fit, and the buffer then holds nothing usable.
    ASSERT_GT(n, 0u);
    ASSERT_EQ(FormatTimeC(pattern, t, {}), std::string(expected, n)) << when;
  }
}
#endif

}  // namespace
}  // namespace velmora::platform
