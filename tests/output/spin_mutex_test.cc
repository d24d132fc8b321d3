#include "output/spin_mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Threads that both spin and sleep for the lock (more of them than cores,
// some holding it across a system call) never overlap inside it.
TEST(SpinThenBlockMutexTest, KeepsOneHolderAtATime) {
  SpinThenBlockMutex mutex;
  int inside = 0;
  int overlaps = 0;
  long total = 0;
  constexpr int kThreads = 16;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<SpinThenBlockMutex> lock(mutex);
        if (++inside != 1) ++overlaps;
        ++total;
        if (i % 64 == 0) std::this_thread::yield();
        --inside;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(total, long{kThreads} * kRounds);
}

TEST(SpinThenBlockMutexTest, TryLockFailsWhileHeld) {
  SpinThenBlockMutex mutex;
  mutex.lock();
  bool taken = true;
  std::thread other([&] { taken = mutex.try_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  mutex.unlock();
  std::thread again([&] {
    // Tested in the condition itself, so the lock analysis sees the branch
    // that holds the mutex.
    taken = false;
    if (mutex.try_lock()) {
      taken = true;
      mutex.unlock();
    }
  });
  again.join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace velmora
