#include "engine/line_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using Clock = LinePace::Clock;

// A worker's lines, each given by how long after the end of the last pause
// it started and how long it took; the pause ends it is told to wait for.
TEST(LinePaceTest, PausesEndOnTheSchedule) {
  struct Line {
    int startsAfterPause;  // ms after the previous pause ended (late wake-up)
    int takes;             // ms the line itself takes
    int pauseEndsAt;       // ms since the first line, as scheduled
  };
  struct Case {
    const char* what;
    std::vector<Line> lines;
  } const cases[] = {
      {"instant lines: one every 50 ms",
       {{0, 0, 50}, {0, 0, 100}, {0, 0, 150}}},
      {"the line's own time comes out of the pause",
       {{0, 10, 50}, {0, 30, 100}, {0, 49, 150}}},
      {"a late wake-up is made up by the next pause",
       {{0, 0, 50}, {20, 5, 100}, {0, 0, 150}}},
      {"a line longer than the delay is followed by no pause, and the "
       "schedule starts afresh only once it is a whole delay behind",
       {{0, 70, 50}, {0, 0, 100}, {0, 0, 150}}},
      {"more than a delay behind: no burst to catch up",
       {{0, 120, 50}, {0, 0, 170}, {0, 0, 220}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Clock::time_point t0{};
    LinePace pace(milliseconds(50), t0);
    Clock::time_point lastPauseEnd = t0;
    for (const Line& line : c.lines) {
      const Clock::time_point start =
          lastPauseEnd + milliseconds(line.startsAfterPause);
      pace.LineStarted(start);
      const Clock::time_point done = start + milliseconds(line.takes);
      const Clock::time_point pauseEnd = pace.PauseEnd();
      EXPECT_EQ(pauseEnd - t0, milliseconds(line.pauseEndsAt));
      pace.PauseEnded();
      // A pause that should already have ended is no wait at all.
      lastPauseEnd = std::max(pauseEnd, done);
    }
  }
}

TEST(LinePaceTest, AWaitAtThePauseGateIsFollowedByAFullDelay) {
  const Clock::time_point t0{};
  LinePace pace(milliseconds(50), t0);
  pace.LineStarted(t0);
  pace.Restart(t0 + milliseconds(5000));
  EXPECT_EQ(pace.PauseEnd() - t0, milliseconds(5050));
  pace.PauseEnded();
  pace.LineStarted(t0 + milliseconds(5050));
  EXPECT_EQ(pace.PauseEnd() - t0, milliseconds(5100));
}

TEST(LinePaceTest, NoLineIsDueBeforeTheOneBeforeItPlusTheDelay) {
  // Whatever the lines take, pauses end at least one delay apart.
  const Clock::time_point t0{};
  LinePace pace(milliseconds(50), t0);
  Clock::time_point now = t0;
  Clock::time_point previousEnd = t0 - milliseconds(50);
  const int takes[] = {0, 49, 51, 99, 101, 0, 250, 3, 0, 60, 40};
  for (int ms : takes) {
    pace.LineStarted(now);
    now += milliseconds(ms);
    const Clock::time_point end = pace.PauseEnd();
    EXPECT_GE(end - previousEnd, milliseconds(50)) << ms;
    previousEnd = end;
    pace.PauseEnded();
    now = std::max(now, end);
  }
}

}  // namespace
}  // namespace velmora
