/*
 * Checks that FormatLocalTime expands strftime patterns for a fixed instant, returns an empty
 * string when the expansion is too long, and keeps an unknown conversion as text. The fixture
 * selects UTC before each test, since the expected dates and hours would shift in other zones.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/utc_time_zone.h"

namespace velmora::platform {
namespace {

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseUtcTimeZone();
  }
};

TEST_F(LocalTimeTest, ExpandsConversions) {
  const std::time_t when = 1794441600;  // 2026-11-12 00:00:00 UTC
  EXPECT_EQ(FormatLocalTime("Result_%Y-%m-%d", when, 128), "Result_2026-11-12");
  EXPECT_EQ(FormatLocalTime("%d.%m.%Y", when, 128), "12.11.2026");
}

TEST_F(LocalTimeTest, ExpansionsAtOrAboveTheLimitAreEmpty) {
  const std::time_t when = 1794441600;
  EXPECT_EQ(FormatLocalTime(std::string(127, 'a'), when, 128), std::string(127, 'a'));
  EXPECT_EQ(FormatLocalTime(std::string(128, 'a'), when, 128), "");
  // The limit counts the expanded text: this pattern is shorter than 128 characters, but at four
  // digits for each %Y it grows to 128.
  EXPECT_EQ(FormatLocalTime(std::string(60, 'a') + "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", when, 128), "");
}

// The C99 conversions that some C libraries lack, and one none defines: it
// must not end the program.
TEST_F(LocalTimeTest, ExpandsC99ConversionsOnEverySystem) {
  const std::time_t when = 1794441600 + 9 * 3600 + 7;  // 2026-11-12 09:00:07
  EXPECT_EQ(FormatLocalTime("%F_%T", when, 128), "2026-11-12_09:00:07");
  EXPECT_EQ(FormatLocalTime("%e|%G-%V|%z", when, 128), "12|2026-46|+0000");
  EXPECT_EQ(FormatLocalTime("Result_%Q_%Y", when, 128), "Result_%Q_2026");
}

}  // namespace
}  // namespace velmora::platform
