// UiDispatcher: hands calls made on any thread to the UI thread and lets
// the caller wait until they have run there. The window's RunView goes
// through it, so every change a worker reports is applied by the thread
// that owns the controls, in the order the workers made them.
//
// It knows nothing of the window system: the UI thread is the thread that
// constructs it, and `wake` is how a waiting call asks that thread to call
// Pump (the window posts an event to itself; a test simply pumps). A run
// makes calls back to back, so one wake starts a pump that serves them for
// a few milliseconds, then hands the thread back to the window's own events
// and asks to be called again (PumpResult::more) rather than waking itself:
// a stream of calls never floods the window's event queue.
//
// Closing ends the waiting for good: the calls queued at that moment are
// dropped and their callers released, and later calls from other threads
// return at once without running. The window closes its dispatcher before
// it destroys the run, whose threads may still report while they end.

#ifndef VELMORA_APP_UI_DISPATCHER_H_
#define VELMORA_APP_UI_DISPATCHER_H_

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace velmora {

class UiDispatcher {
 public:
  using Call = std::function<void()>;
  using Wake = std::function<void()>;

  // The calling thread becomes the UI thread. `wake` is called on the
  // calling thread of Run, with the dispatcher's lock held, when a call has
  // been queued and no wake is outstanding; it must make the UI thread call
  // Pump soon and must not call back into the dispatcher.
  explicit UiDispatcher(Wake wake);
  // Closes.
  ~UiDispatcher();

  UiDispatcher(const UiDispatcher&) = delete;
  UiDispatcher& operator=(const UiDispatcher&) = delete;

  // Runs `call` on the UI thread and returns after it ran: at once when
  // called on the UI thread, otherwise queued until the UI thread pumps.
  // True when it ran; false when it was dropped because the dispatcher was
  // closed (before or while waiting). Calls on the UI thread always run.
  bool Run(const Call& call) EXCLUDES(mutex_);

  struct PumpResult {
    size_t ran = 0;  // calls run
    // Calls are still coming: the UI thread must call Pump again after its
    // own pending events (no wake comes for them meanwhile).
    bool more = false;
  };

  // UI thread only: runs the queued calls in order, including those queued
  // while it runs, for a few milliseconds at most. A call may itself pump
  // (a modal message box runs an event loop): the inner pump takes the next
  // calls, but only when something makes that loop pump, since no wake is
  // sent while a pump is under way.
  PumpResult Pump() EXCLUDES(mutex_);

  // UI thread only: drops the queued calls, releasing their callers, and
  // makes every later call from another thread return without running.
  void Close() EXCLUDES(mutex_);

  bool closed() const EXCLUDES(mutex_);
  bool OnUiThread() const;
  // Calls queued and not yet taken by a pump.
  size_t Waiting() const EXCLUDES(mutex_);

 private:
  // One call waiting in Run, on its caller's stack. `mutex` is always the
  // dispatcher's mutex_; it is named here so that the analysis checks every
  // use of `sleeping` (a nested type cannot name the outer class's member).
  struct Pending {
    explicit Pending(Mutex* dispatcherMutex)
        : mutex(dispatcherMutex), finished(dispatcherMutex) {}
    Mutex* const mutex;
    const Call* call = nullptr;
    std::atomic<bool> done{false};
    bool ran = false;  // written before `done`
    // The caller waits on `finished`.
    bool sleeping GUARDED_BY(mutex) = false;
    CondVar finished;
  };

  // Releases the caller of `pending`, which Run queued with mutex_.
  void Finish(Pending* pending, bool ran) REQUIRES(mutex_);

  const std::thread::id uiThread_;
  const Wake wake_;
  mutable Mutex mutex_;
  std::deque<Pending*> queue_ GUARDED_BY(mutex_);
  // queue_.size(), for watching without the lock.
  std::atomic<size_t> queued_{0};
  // A wake was sent and its pump has not ended, or a pump asked to be
  // called again: a new call needs no wake of its own.
  bool wakePending_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace velmora

#endif  // VELMORA_APP_UI_DISPATCHER_H_
