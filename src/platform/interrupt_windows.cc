#include <windows.h>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/interrupt.h"

namespace velmora::platform {

namespace {

// Process-wide state, as the system's handler list is: a console control
// handler is a plain function with no context, called by the system on a
// thread of its own, so the one watch of the process is found here. The
// mutex also lets the destructor wait for a call under way.
Mutex handlerMutex;
const std::function<void()>* activeCallback GUARDED_BY(handlerMutex) = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  MutexLock lock(&handlerMutex);
  // After the watch the handler stays, ignoring requests, as blocked
  // signals are ignored on POSIX systems.
  if (activeCallback != nullptr) (*activeCallback)();
  return TRUE;
}

}  // namespace

struct InterruptWatch::State {
  std::function<void()> onInterrupt;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : state_(std::make_unique<State>()) {
  state_->onInterrupt = std::move(onInterrupt);
  {
    MutexLock lock(&handlerMutex);
    activeCallback = &state_->onInterrupt;
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  MutexLock lock(&handlerMutex);
  activeCallback = nullptr;
}

}  // namespace velmora::platform
