/*
 * Checks what a run shows while it works: the spelling of counts and times, the one-line report
 * cut to a number of columns, and the pace and time left worked out from samples. Counters go into
 * ProgressMeter::Add with a time, Figures() turns the samples into numbers, and ProgressLine makes
 * text of such numbers. The tests build counters and figures by hand and pass in made-up times, so
 * nothing has to wait.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cli/figures.h"

namespace velmora::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(FiguresTest, NumbersAndTimesForPeople) {
  EXPECT_EQ(GroupDigits(0), "0");
  EXPECT_EQ(GroupDigits(999), "999");
  EXPECT_EQ(GroupDigits(1000), "1,000");
  EXPECT_EQ(GroupDigits(1234567), "1,234,567");
  EXPECT_EQ(Counted(1, "country", "countries"), "1 country");
  EXPECT_EQ(Counted(12000, "country", "countries"), "12,000 countries");
  EXPECT_EQ(Duration(0.043), "0.04 s");
  EXPECT_EQ(Duration(12.14), "12.1 s");
  // One decimal would round this to 60.0 s, so it moves up to minutes.
  EXPECT_EQ(Duration(59.99), "1 min 00 s");
  EXPECT_EQ(Duration(185), "3 min 05 s");
  EXPECT_EQ(Duration(7620), "2 h 07 min");
  EXPECT_EQ(Clock(12), "0:00:12");
  EXPECT_EQ(Clock(3723), "1:02:03");
  EXPECT_EQ(Clock(100000), "27:46:40");
  EXPECT_EQ(Clock(-5), "0:00:00");
  // The double nearest 0.3 lies just below it, yet the result must be 30.0 and not 29.9. The next
  // line cuts 99.999 down to 99.9, which keeps 100.0 for a finished run.
  EXPECT_EQ(PercentDone(0.5 * (1 - 0.4)), 30.0);
  EXPECT_EQ(PercentDone(0.99999), 99.9);
  EXPECT_EQ(PercentDone(1.0), 100.0);
}

ProgressFigures Figures(double share, uint32_t sorted, double rate,
                        std::optional<double> left) {
  ProgressFigures figures;
  figures.shareDone = share;
  figures.sorted = sorted;
  figures.linesPerSecond = rate;
  figures.secondsLeft = left;
  return figures;
}

TEST(ProgressLineTest, FitsTheWidthDroppingTheLeastWantedFirst) {
  const ProgressFigures figures = Figures(0.4237, 1234567, 35012.4, 754);
  const std::string whole =
      "42.3% done, 0:12:34 left, 1,234,567 lines sorted, 35,012 lines/s";
  // The whole line has 64 characters and needs 65 columns, as one column stays free. At 64 the
  // pace goes, leaving 48 characters; at 40 the line count goes too, leaving 24. Those do not fit
  // in 24 columns, so the time left goes as well, and below that the text itself is cut: 8 columns
  // hold 7 characters.
  struct Case {
    int columns;
    std::string line;
  } const cases[] = {
      {0, whole},  // unknown: 80 columns
      {200, whole},
      {static_cast<int>(whole.size()) + 1, whole},
      {static_cast<int>(whole.size()),
       "42.3% done, 0:12:34 left, 1,234,567 "
       "lines sorted"},
      {40, "42.3% done, 0:12:34 left"},
      {24, "42.3% done"},
      {8, "42.3% d"},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string line = ProgressLine(figures, c.columns);
    EXPECT_EQ(line, c.line);
    if (c.columns > 0) {
      EXPECT_LT(line.size(), static_cast<size_t>(c.columns));
    }
  }
  EXPECT_EQ(ProgressLine(Figures(0.99999, 7, 0, std::nullopt), 80),
            "99.9% done, -:--:-- left, 7 lines sorted, 0 lines/s");
  EXPECT_EQ(ProgressLine(Figures(1.0, 1, 1, 0.0), 80),
            "100.0% done, 0:00:00 left, 1 line sorted, 1 lines/s");
}

// A list of 10,000 bytes, lines of 10 bytes, all queued lines handled.
RunCounters CountersAt(uint32_t sorted) {
  RunCounters counters;
  counters.listBytes = 10000;
  counters.bytesRead = uint64_t{sorted} * 10;
  counters.loaded = sorted;
  counters.checked = sorted;
  return counters;
}

TEST(ProgressMeterTest, PaceAndTimeLeftFollowTheRecentSamples) {
  const auto start = ProgressMeter::Clock::now();
  ProgressMeter meter;
  meter.Add(start, CountersAt(0));
  // Under a second: no pace yet.
  meter.Add(start + milliseconds(500), CountersAt(5));
  EXPECT_EQ(meter.Figures().linesPerSecond, 0);
  EXPECT_FALSE(meter.Figures().secondsLeft);
  EXPECT_DOUBLE_EQ(meter.Figures().shareDone, 0.005);

  // 10 lines (1% of the list) a second.
  for (int s = 1; s <= 10; ++s)
    meter.Add(start + seconds(s), CountersAt(10 * s));
  ProgressFigures figures = meter.Figures();
  EXPECT_EQ(figures.sorted, 100u);
  EXPECT_NEAR(figures.linesPerSecond, 10, 1e-9);
  ASSERT_TRUE(figures.secondsLeft);
  EXPECT_NEAR(*figures.secondsLeft, 90, 1e-6);

  // 2 lines a second for 5 s, then 6: the last ten seconds' pace counts,
  // not the average since the start (which would say 180 s).
  ProgressMeter later;
  for (int s = 0; s <= 20; ++s) {
    const int lines = s <= 5 ? 2 * s : 10 + 6 * (s - 5);
    later.Add(start + seconds(s), CountersAt(lines));
  }
  figures = later.Figures();
  // After 20 s, 10 + 6 * 15 = 100 lines are sorted, a tenth of the list. The window from 10 s to
  // 20 s holds 60 lines, so 6 a second, and the 900 left take 150 s.
  EXPECT_NEAR(figures.shareDone, 0.1, 1e-12);
  EXPECT_NEAR(figures.linesPerSecond, 6, 1e-9);
  ASSERT_TRUE(figures.secondsLeft);
  EXPECT_NEAR(*figures.secondsLeft, 150, 1e-6);
}

TEST(ProgressMeterTest, AStalledRunHasNoTimeLeftAndAFinishedOneNone) {
  const auto start = ProgressMeter::Clock::now();
  ProgressMeter stalled;
  for (int s = 0; s <= 5; ++s) stalled.Add(start + seconds(s), CountersAt(3));
  EXPECT_EQ(stalled.Figures().linesPerSecond, 0);
  EXPECT_FALSE(stalled.Figures().secondsLeft);

  ProgressMeter finished;
  finished.Add(start, CountersAt(0));
  finished.Add(start + seconds(2), CountersAt(1000));
  // A finished run has a time left of 0, not an empty one; ProgressLine writes the first as
  // 0:00:00 and the second as -:--:--.
  ASSERT_TRUE(finished.Figures().secondsLeft);
  EXPECT_EQ(*finished.Figures().secondsLeft, 0);
}

}  // namespace
}  // namespace velmora::cli
