#include "engine/country_stats.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CountryStatsTest, PercentTexts) {
  struct Case {
    uint32_t count;
    uint32_t checked;
    const char* text;
  } const cases[] = {
      {1, 1, "100.0%"},
      {1, 2, "50.0%"},
      {1, 3, "33.3%"},
      {2, 3, "66.7%"},
      {0, 7, "0.0%"},
      {1, 1000, "0.1%"},
      {1, 2001, "0.0%"},
      {2, 2003, "0.1%"},
      // Counts past the range where count * 100 fits 32 bits.
      {50000000, 100000000, "50.0%"},
      {4000000000u, 4000000000u, "100.0%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentText(c.count, c.checked), c.text)
        << c.count << " of " << c.checked;
  }
}

TEST(CountryStatsTest, CountThreadAndProgressTexts) {
  EXPECT_EQ(CountText(0), "0");
  EXPECT_EQ(CountText(123456), "123456");
  EXPECT_EQ(ThreadsText(0), "0 Thread");
  EXPECT_EQ(ThreadsText(1), "1 Thread");
  EXPECT_EQ(ThreadsText(2), "2 Threads");
  EXPECT_EQ(ProgressText(10, 7, 3), "Loaded: 10, Cached: 7, Checked: 3");
}

}  // namespace
}  // namespace velmora
