#include "base/utc_time.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(UtcTimeTest, CalendarDatesAcrossLeapYearsAndCenturies) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},   // a leap day of a 400th year
      {951868800, "2000-03-01 00:00:00 UTC"},
      {1797516581, "2026-12-17 14:09:41 UTC"},  // as libmaxminddb prints it
      {4107542399, "2100-02-28 23:59:59 UTC"},  // no leap day in 2100
      {4107542400, "2100-03-01 00:00:00 UTC"},
      {253402300799, "9999-12-31 23:59:59 UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUtcTime(c.seconds), c.text) << c.seconds;
  }
  EXPECT_EQ(FormatIsoUtcTime(1797516581), "2026-12-17T14:09:41Z");
}

}  // namespace
}  // namespace velmora
