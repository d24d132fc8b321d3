/*
 * Checks Mutex, MutexLock and CondVar with real threads: the test holds the lock while it starts
 * them, so their changes can begin only once it waits or unlocks.
 */
#include "base/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(CondVarTest, WaitUntilTellsATimeOutFromAWakeUp) {
  Mutex mutex;
  CondVar changed(&mutex);
  MutexLock lock(&mutex);
  // A deadline already gone: no wait, and a time-out.
  EXPECT_FALSE(changed.WaitUntil(CondVar::Clock::now()));

  bool ready = false;
  // Blocks on the mutex until WaitUntil releases it, so the signal cannot come before the wait.
  std::thread setter([&] {
    MutexLock inner(&mutex);
    ready = true;
    changed.SignalAll();
  });
  const auto deadline = CondVar::Clock::now() + std::chrono::minutes(1);
  bool woken = true;
  while (!ready && woken) woken = changed.WaitUntil(deadline);
  EXPECT_TRUE(ready);
  EXPECT_TRUE(woken);
  lock.Unlock();
  setter.join();
}

TEST(MutexLockTest, UnlockLetsOthersInAndLockTakesItBack) {
  Mutex mutex;
  CondVar changed(&mutex);
  int counter = 0;
  MutexLock lock(&mutex);
  std::vector<std::thread> adders;
  for (int i = 0; i < 4; ++i) {
    adders.emplace_back([&] {
      for (int n = 0; n < 1000; ++n) {
        MutexLock inner(&mutex);
        ++counter;
        changed.SignalAll();
      }
    });
  }
  // Held: no adder can count yet.
  EXPECT_EQ(counter, 0);
  lock.Unlock();
  // Wait needs the mutex held, and the counter is read under it; 4 threads adding 1000 each end at
  // 4000.
  lock.Lock();
  while (counter < 4000) changed.Wait();
  EXPECT_EQ(counter, 4000);
  lock.Unlock();
  for (std::thread& adder : adders) adder.join();
}

}  // namespace
}  // namespace velmora
