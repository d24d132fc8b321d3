#include "engine/run_counters.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RunCountersTest, ShareDoneIsTheListReadLessWhatStillWaits) {
  struct Case {
    const char* what;
    uint64_t listBytes, bytesRead;
    uint32_t loaded;
    size_t queued;
    double share;
  } const cases[] = {
      {"nothing read yet", 1000, 0, 0, 0, 0.0},
      {"half read, all sorted", 1000, 500, 50, 0, 0.5},
      {"half read, half of it waiting", 1000, 500, 50, 25, 0.25},
      {"all read, all waiting", 1000, 1000, 100, 100, 0.0},
      {"all read and sorted", 1000, 1000, 100, 0, 1.0},
      // Blank lines are read but never queued.
      {"blank lines only", 1000, 1000, 0, 0, 1.0},
      {"an empty list", 0, 0, 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunCounters counters;
    counters.listBytes = c.listBytes;
    counters.bytesRead = c.bytesRead;
    counters.loaded = c.loaded;
    counters.queued = c.queued;
    EXPECT_DOUBLE_EQ(ShareDone(counters), c.share);
  }
}

}  // namespace
}  // namespace velmora
