#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/interrupt.h"

namespace velmora::platform {

// SIGINT and SIGTERM are blocked and taken by one watcher thread with
// sigwait; SIGUSR1 tells the watcher to end. Anyone may send a SIGUSR1, so
// only one that comes after the watch began to end counts: a watcher that
// ended on another would leave SIGINT and SIGTERM blocked, and nothing
// could stop the process any more.
struct InterruptWatch::State {
  std::function<void()> onInterrupt;
  sigset_t signals;
  std::thread watcher;
  std::atomic<bool> ending{false};

  void Watch() {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (signal == SIGUSR1) {
        if (ending.load()) return;
        continue;
      }
      onInterrupt();
    }
  }
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : state_(std::make_unique<State>()) {
  state_->onInterrupt = std::move(onInterrupt);
  sigemptyset(&state_->signals);
  sigaddset(&state_->signals, SIGINT);
  sigaddset(&state_->signals, SIGTERM);
  sigaddset(&state_->signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &state_->signals, nullptr);
  try {
    state_->watcher = std::thread([state = state_.get()] { state->Watch(); });
  } catch (const std::system_error&) {
    // A system with no thread to spare: the signals end the process as
    // they would without a watch, rather than the program aborting here.
    // The run, which needs threads too, then says why it cannot start.
    pthread_sigmask(SIG_UNBLOCK, &state_->signals, nullptr);
  }
}

InterruptWatch::~InterruptWatch() {
  if (!state_->watcher.joinable()) return;
  state_->ending.store(true);
  pthread_kill(state_->watcher.native_handle(), SIGUSR1);
  state_->watcher.join();
}

}  // namespace velmora::platform
