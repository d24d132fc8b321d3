#include "engine/country_stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace velmora {
namespace {

TEST(CountryStatsTest, PercentTexts) {
  struct Case {
    uint64_t count;
    uint64_t checked;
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
      // Past 32 bits: a list of more than 2^32 lines.
      {uint64_t{1} << 32, uint64_t{1} << 33, "50.0%"},
      {5000000000u, 5000000000u, "100.0%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentText(c.count, c.checked), c.text)
        << c.count << " of " << c.checked;
  }
}

// The percent text is made without printf; it must be the exact text
// "%.1f%%" prints, ties included (0.25 prints as 0.2, 0.35 as 0.3 or 0.4
// by the float's exact value).
std::string PrintfPercent(uint32_t count, uint32_t checked) {
  const float percent =
      static_cast<float>(count) * 100.0f / static_cast<float>(checked);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(percent));
  return text;
}

TEST(CountryStatsTest, PercentTextIsWhatPrintfPrints) {
  int mismatches = 0;
  for (uint32_t checked = 1; checked <= 800; ++checked) {
    for (uint32_t count = 0; count <= checked; ++count) {
      if (PercentText(count, checked) != PrintfPercent(count, checked) &&
          ++mismatches <= 5) {
        ADD_FAILURE() << count << " of " << checked << ": "
                      << PercentText(count, checked) << " vs "
                      << PrintfPercent(count, checked);
      }
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t checked = random() | 1u;
    const uint32_t count = random() % checked;
    if (PercentText(count, checked) != PrintfPercent(count, checked) &&
        ++mismatches <= 5) {
      ADD_FAILURE() << count << " of " << checked;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // No lines checked: whatever printf makes of the division.
  EXPECT_EQ(PercentText(0, 0), PrintfPercent(0, 0));
  EXPECT_EQ(PercentText(3, 0), PrintfPercent(3, 0));
}

TEST(CountryStatsTest, CountThreadAndProgressTexts) {
  EXPECT_EQ(CountText(0), "0");
  EXPECT_EQ(CountText(123456), "123456");
  EXPECT_EQ(ThreadsText(0), "0 Thread");
  EXPECT_EQ(ThreadsText(1), "1 Thread");
  EXPECT_EQ(ThreadsText(2), "2 Threads");
  EXPECT_EQ(CountText(4294967295u), "4294967295");
  EXPECT_EQ(ProgressText(10, 7, 3), "Loaded: 10, Cached: 7, Checked: 3");
  EXPECT_EQ(ProgressText(0, 0, 0), "Loaded: 0, Cached: 0, Checked: 0");
  std::string reused = "a longer text than any progress text would ever be";
  WriteProgressText(1, 2, 3, &reused);
  EXPECT_EQ(reused, "Loaded: 1, Cached: 2, Checked: 3");
  EXPECT_EQ(ProgressText(4294967295u, 1000000, 4294967295u),
            "Loaded: 4294967295, Cached: 1000000, Checked: 4294967295");
  // Counts past 2^32 are shown whole, not wrapped.
  EXPECT_EQ(CountText(uint64_t{1} << 32), "4294967296");
  EXPECT_EQ(CountText(5000000000u), "5000000000");
  EXPECT_EQ(ProgressText(5000000001u, 7, 4294967296u),
            "Loaded: 5000000001, Cached: 7, Checked: 4294967296");
}

}  // namespace
}  // namespace velmora
