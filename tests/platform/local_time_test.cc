#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace velmora::platform {
namespace {

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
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
  EXPECT_EQ(FormatLocalTime(std::string(60, 'a') + "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", when, 128), "");
}

}  // namespace
}  // namespace velmora::platform
