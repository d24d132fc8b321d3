#include "engine/run_counters.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The share done is the list's bytes up to the last line taken: a stop
// reports what was sorted, never what was only read ahead.
TEST(RunCountersTest, ShareDoneIsTheListUpToTheLastLineTaken) {
  struct Case {
    const char* what;
    uint64_t listBytes, bytesRead, bytesTaken;
    size_t queued;
    double share;
  } const cases[] = {
      {"nothing read yet", 1000, 0, 0, 0, 0.0},
      {"half read, all taken", 1000, 500, 500, 0, 0.5},
      {"half read, a fifth taken", 1000, 500, 200, 25, 0.2},
      {"all read, none taken", 1000, 1000, 0, 100, 0.0},
      // Blank lines and lines left out after the last line are done once
      // nothing waits.
      {"all read and taken, blank lines after", 1000, 1000, 900, 0, 1.0},
      {"blank lines only", 1000, 1000, 0, 0, 1.0},
      {"an empty list", 0, 0, 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunCounters counters;
    counters.listBytes = c.listBytes;
    counters.bytesRead = c.bytesRead;
    counters.bytesTaken = c.bytesTaken;
    counters.queued = c.queued;
    EXPECT_DOUBLE_EQ(ShareDone(counters), c.share);
  }
}

}  // namespace
}  // namespace velmora
