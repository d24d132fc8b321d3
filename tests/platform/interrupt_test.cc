#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>

#include "support/no_threads_to_spare.h"

namespace velmora::platform {
namespace {

bool Blocked(int signal) {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return sigismember(&now, signal) == 1;
}

// A request reaches the watch's call; once the watch is gone the signals
// stay blocked, so a late request cannot end the process.
TEST(InterruptWatchTest, ARequestCallsTheWatch) {
  std::atomic<int> calls{0};
  std::promise<void> called;
  {
    InterruptWatch watch([&] {
      if (++calls == 1) called.set_value();
    });
    EXPECT_TRUE(Blocked(SIGINT));
    kill(getpid(), SIGTERM);
    EXPECT_EQ(called.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(Blocked(SIGTERM));
}

#ifdef __GLIBC__
// On a system with no thread to spare the watch is made and undone without
// aborting the program, and leaves Ctrl+C and SIGTERM to end the process
// as they would without it.
TEST(InterruptWatchTest, NoThreadToSpareLeavesTheSignalsAsTheyWere) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  {
    testing::NoThreadsToSpare starved;
    ASSERT_TRUE(starved.set());
    InterruptWatch watch([] {});
    EXPECT_FALSE(Blocked(SIGINT));
    EXPECT_FALSE(Blocked(SIGTERM));
  }
  EXPECT_FALSE(Blocked(SIGINT));
}
#endif

}  // namespace
}  // namespace velmora::platform
