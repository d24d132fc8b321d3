#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/interrupt.h"

namespace velmora::platform {

// SIGINT and SIGTERM are blocked and taken by one watcher thread with
// sigwait; SIGUSR1, ours alone, tells the watcher to end.
struct InterruptWatch::State {
  std::function<void()> onInterrupt;
  sigset_t signals;
  std::thread watcher;

  void Watch() {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (signal == SIGUSR1) return;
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
  state_->watcher = std::thread([state = state_.get()] { state->Watch(); });
}

InterruptWatch::~InterruptWatch() {
  pthread_kill(state_->watcher.native_handle(), SIGUSR1);
  state_->watcher.join();
}

}  // namespace velmora::platform
