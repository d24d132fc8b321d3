// A stand-in for the window's event loop in tests: the dispatcher's wake
// signals it, and PumpUntil sleeps until woken (or a millisecond passed),
// pumps, and checks the awaited state, so a run goes as fast as the UI
// thread can serve it.

#ifndef VELMORA_TESTS_APP_UI_LOOP_H_
#define VELMORA_TESTS_APP_UI_LOOP_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace velmora::testing {

class UiLoop {
 public:
  // For UiDispatcher's wake: any thread.
  std::function<void()> Waker() {
    return [this] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
      }
      wake_.notify_one();
    };
  }

  // Calls `pump`, then checks `done`, until it holds or `timeout` passes.
  // `pump` returns whether it wants to be called again at once.
  bool PumpUntil(
      const std::function<bool()>& pump, const std::function<bool()>& done,
      std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const bool more = pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (more) continue;
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(1),
                     [this] { return woken_; });
      woken_ = false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_APP_UI_LOOP_H_
