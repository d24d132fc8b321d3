#include "app/ui_dispatcher.h"

#include <chrono>
#include <utility>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// A run reports several calls per line, one after the other, each waiting
// for the last: handing them over by watching for a short while, rather
// than sleeping at once, spares both threads a sleep and a wake-up per
// call. Beyond these times both sides sleep as usual.
constexpr std::chrono::microseconds kCallerWatch{50};
constexpr std::chrono::microseconds kPumpWatch{50};
// The longest a pump keeps the UI thread while calls keep coming; then it
// asks for another turn and lets the window's own events through.
constexpr std::chrono::milliseconds kPumpSlice{5};

// Watches `ready` until it holds or `limit` passed, giving the core away
// between looks so that a busy machine still runs the other side.
template <typename Ready>
bool Watch(std::chrono::microseconds limit, Ready ready) {
  const Clock::time_point until = Clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

}  // namespace

UiDispatcher::UiDispatcher(Wake wake)
    : uiThread_(std::this_thread::get_id()), wake_(std::move(wake)) {}

UiDispatcher::~UiDispatcher() { Close(); }

bool UiDispatcher::OnUiThread() const {
  return std::this_thread::get_id() == uiThread_;
}

bool UiDispatcher::closed() const {
  MutexLock lock(&mutex_);
  return closed_;
}

size_t UiDispatcher::Waiting() const {
  MutexLock lock(&mutex_);
  return queue_.size();
}

void UiDispatcher::Finish(Pending* pending, bool ran) {
  // A caller that is not asleep may return the moment it
  // sees `done`, taking `pending` with it: nothing touches it after the
  // store unless the caller sleeps, and a sleeping caller needs mutex_ to
  // wake up.
  pending->mutex->AssertHeld();  // it is mutex_, held by the caller
  const bool sleeping = pending->sleeping;
  pending->ran = ran;
  pending->done.store(true, std::memory_order_release);
  if (sleeping) pending->finished.Signal();
}

bool UiDispatcher::Run(const Call& call) {
  if (OnUiThread()) {
    call();
    return true;
  }
  Pending pending(&mutex_);
  pending.call = &call;
  {
    MutexLock lock(&mutex_);
    if (closed_) return false;
    queue_.push_back(&pending);
    queued_.store(queue_.size(), std::memory_order_relaxed);
    if (!wakePending_) {
      wakePending_ = true;
      if (wake_) wake_();
    }
  }
  if (Watch(kCallerWatch, [&pending] {
        return pending.done.load(std::memory_order_acquire);
      })) {
    return pending.ran;
  }
  // mutex_, named through `pending` for the analysis.
  MutexLock lock(pending.mutex);
  if (!pending.done.load(std::memory_order_acquire)) {
    pending.sleeping = true;
    while (!pending.done.load(std::memory_order_acquire)) {
      pending.finished.Wait();
    }
  }
  return pending.ran;
}

UiDispatcher::PumpResult UiDispatcher::Pump() {
  PumpResult result;
  const Clock::time_point sliceEnd = Clock::now() + kPumpSlice;
  MutexLock lock(&mutex_);
  for (;;) {
    while (!queue_.empty()) {
      // Every pump runs at least one call, however late it got the lock
      // (a busy machine can spend the whole slice before it): a pump that
      // ran nothing would leave its caller waiting for no reason.
      if (result.ran > 0 && Clock::now() >= sliceEnd) {
        // Calls keep coming: let the window's own events through first.
        // The wake stays outstanding until the next pump.
        wakePending_ = true;
        result.more = true;
        return result;
      }
      Pending* pending = queue_.front();
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_relaxed);
      lock.Unlock();
      try {
        (*pending->call)();
      } catch (...) {
        // A call that throws is a fault of the program and goes on up;
        // its caller is released first, and the next call may wake again.
        lock.Lock();
        Finish(pending, true);
        wakePending_ = false;
        throw;
      }
      lock.Lock();
      Finish(pending, true);
      ++result.ran;
    }
    // Nothing was waiting (a wake whose calls an earlier pump took), or
    // the run went quiet: no watching.
    if (result.ran == 0 || closed_) break;
    // The caller just released is likely to call again at once: watch for
    // it for a moment. Meanwhile a new call needs no wake.
    wakePending_ = true;
    lock.Unlock();
    const bool more = Watch(kPumpWatch, [this] {
      return queued_.load(std::memory_order_relaxed) > 0;
    });
    lock.Lock();
    if (!more && queue_.empty()) break;
  }
  wakePending_ = false;
  return result;
}

void UiDispatcher::Close() {
  MutexLock lock(&mutex_);
  closed_ = true;
  for (Pending* pending : queue_) Finish(pending, false);
  queue_.clear();
  queued_.store(0, std::memory_order_relaxed);
}

}  // namespace velmora
