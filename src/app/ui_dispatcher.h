// UiDispatcher: hands calls made on any thread to the UI thread and lets
// the caller wait until they have run there. The window's RunView goes
// through it, so every change a worker reports is applied by the thread
// that owns the controls, in the order the workers made them.
//
// It knows nothing of the window system: the UI thread is the thread that
// constructs it, and `wake` is how a waiting call asks that thread to call
// Pump (the window posts an event to itself; a test simply pumps).
//
// Closing ends the waiting for good: the calls queued at that moment are
// dropped and their callers released, and later calls from other threads
// return at once without running. The window closes its dispatcher before
// it destroys the run, whose threads may still report while they end.

#ifndef VELMORA_APP_UI_DISPATCHER_H_
#define VELMORA_APP_UI_DISPATCHER_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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
  bool Run(const Call& call);

  // UI thread only: runs the queued calls in order, including those queued
  // while it runs, and returns how many ran. It keeps the thread for a few
  // milliseconds at most; calls still coming then are left to a wake of
  // their own. A call may itself pump (a modal message box does): the
  // inner pump takes the next calls.
  size_t Pump();

  // UI thread only: drops the queued calls, releasing their callers, and
  // makes every later call from another thread return without running.
  void Close();

  bool closed() const;
  bool OnUiThread() const;
  // Calls queued and not yet taken by a pump.
  size_t Waiting() const;

 private:
  // One call waiting in Run, on its caller's stack.
  struct Pending {
    const Call* call = nullptr;
    std::atomic<bool> done{false};
    bool ran = false;       // written before `done`
    bool sleeping = false;  // under mutex_: the caller waits on `finished`
    std::condition_variable finished;
  };

  // Releases the caller of `pending`; mutex_ held.
  void Finish(Pending* pending, bool ran);

  const std::thread::id uiThread_;
  const Wake wake_;
  mutable std::mutex mutex_;
  std::deque<Pending*> queue_;
  // queue_.size(), for watching without the lock.
  std::atomic<size_t> queued_{0};
  // A wake was asked for and its pump has not begun, or a pump is watching
  // for calls: a new call needs no wake of its own.
  bool wakePending_ = false;
  bool closed_ = false;
};

}  // namespace velmora

#endif  // VELMORA_APP_UI_DISPATCHER_H_
