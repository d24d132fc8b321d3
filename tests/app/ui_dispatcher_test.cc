// The dispatcher that brings calls to the UI thread: calls run on the UI
// thread only, in order, and their callers wait until then; the UI thread's
// own calls run at once; a call may pump; closing releases every waiter.

#include "app/ui_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/test_support.h"

namespace velmora {
namespace {

using testing::WaitFor;

TEST(UiDispatcherTest, CallsFromTheUiThreadRunAtOnce) {
  int wakes = 0;
  UiDispatcher dispatcher([&wakes] { ++wakes; });
  EXPECT_TRUE(dispatcher.OnUiThread());
  int ran = 0;
  EXPECT_TRUE(dispatcher.Run([&ran] { ++ran; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(dispatcher.Pump().ran, 0u);
}

TEST(UiDispatcherTest, OtherThreadsWaitUntilTheUiThreadRanTheirCall) {
  std::atomic<int> wakes{0};
  UiDispatcher dispatcher([&wakes] { ++wakes; });
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    EXPECT_FALSE(dispatcher.OnUiThread());
    EXPECT_TRUE(dispatcher.Run([&] { ranOn = std::this_thread::get_id(); }));
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return wakes == 1; }));
  // Queued, woken, and not run: the caller is still waiting.
  EXPECT_FALSE(returned);
  EXPECT_EQ(dispatcher.Pump().ran, 1u);
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ranOn, uiThread);
}

TEST(UiDispatcherTest, OneWakeServesEveryCallQueuedBeforeThePump) {
  std::atomic<int> wakes{0};
  UiDispatcher dispatcher([&wakes] { ++wakes; });
  std::vector<int> ran;  // UI thread only
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back(
        [&, i] { dispatcher.Run([&ran, i] { ran.push_back(i); }); });
  }
  ASSERT_TRUE(WaitFor([&] { return dispatcher.Waiting() == 4; }));
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(dispatcher.Pump().ran, 4u);
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_EQ(dispatcher.Waiting(), 0u);

  // After a pump the next call needs a wake of its own.
  std::thread next([&] { dispatcher.Run([] {}); });
  ASSERT_TRUE(WaitFor([&] { return wakes == 2; }));
  ASSERT_TRUE(WaitFor([&] { return dispatcher.Pump().ran == 1; }));
  next.join();
}

TEST(UiDispatcherTest, ALongStreamOfCallsYieldsWithoutWakingItself) {
  std::atomic<int> wakes{0};
  UiDispatcher dispatcher([&wakes] { ++wakes; });
  std::atomic<bool> stop{false};
  std::atomic<int> exited{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      while (!stop) {
        dispatcher.Run(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
      }
      ++exited;
    });
  }
  ASSERT_TRUE(WaitFor([&] { return dispatcher.Waiting() == 4; }));
  EXPECT_EQ(wakes, 1);
  // Slow calls keep coming: the pump gives the thread back after a few
  // milliseconds and asks to be called again.
  const UiDispatcher::PumpResult first = dispatcher.Pump();
  EXPECT_TRUE(first.more);
  EXPECT_GE(first.ran, 1u);
  EXPECT_LT(first.ran, 50u);
  // Until then the callers queue up without a wake.
  ASSERT_TRUE(WaitFor([&] { return dispatcher.Waiting() == 4; }));
  EXPECT_EQ(wakes, 1);

  stop = true;
  ASSERT_TRUE(WaitFor([&] {
    dispatcher.Pump();
    return exited == 4;
  }));
  for (std::thread& worker : workers) worker.join();
}

TEST(UiDispatcherTest, EachThreadsCallsRunInItsOrder) {
  UiDispatcher dispatcher(nullptr);
  constexpr int kThreads = 4;
  constexpr int kCalls = 2000;
  std::vector<std::vector<int>> seen(kThreads);  // UI thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        dispatcher.Run([&seen, t, i] { seen[t].push_back(i); });
      }
      ++finished;
    });
  }
  ASSERT_TRUE(WaitFor([&] {
    dispatcher.Pump();
    return finished == kThreads;
  }));
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(UiDispatcherTest, ACallThatPumpsServesTheOthers) {
  // A modal message box runs its own event loop, which pumps.
  UiDispatcher dispatcher(nullptr);
  std::atomic<bool> secondQueued{false};
  std::atomic<bool> secondRan{false};
  std::thread second;
  std::thread first([&] {
    dispatcher.Run([&] {
      second = std::thread([&] {
        secondQueued = true;
        dispatcher.Run([&] { secondRan = true; });
      });
      // The nested loop runs until the other call went through.
      ASSERT_TRUE(WaitFor([&] {
        dispatcher.Pump();
        return secondRan.load();
      }));
    });
  });
  ASSERT_TRUE(WaitFor([&] {
    dispatcher.Pump();
    return secondRan.load();
  }));
  first.join();
  second.join();
}

TEST(UiDispatcherTest, ClosingReleasesWaitersAndDropsLaterCalls) {
  std::atomic<int> wakes{0};
  UiDispatcher dispatcher([&wakes] { ++wakes; });
  std::atomic<int> results{0};  // bit per outcome
  std::atomic<bool> ran{false};
  std::thread waiting([&] {
    if (!dispatcher.Run([&ran] { ran = true; })) results |= 1;
  });
  ASSERT_TRUE(WaitFor([&] { return wakes == 1; }));
  dispatcher.Close();
  waiting.join();
  EXPECT_EQ(results, 1);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(dispatcher.closed());

  std::thread late([&] {
    if (!dispatcher.Run([&ran] { ran = true; })) results |= 2;
  });
  late.join();
  EXPECT_EQ(results, 3);
  EXPECT_FALSE(ran);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(dispatcher.Pump().ran, 0u);

  // The UI thread's own calls still run.
  EXPECT_TRUE(dispatcher.Run([&ran] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(UiDispatcherTest, ACallThatThrowsStillReleasesItsCaller) {
  UiDispatcher dispatcher(nullptr);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    dispatcher.Run([] { throw std::runtime_error("view failed"); });
    returned = true;
  });
  bool thrown = false;
  ASSERT_TRUE(WaitFor([&] {
    try {
      dispatcher.Pump();
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    return thrown;
  }));
  worker.join();
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace velmora
