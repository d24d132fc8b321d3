// SpinPause: tells the processor that this thread is spinning on a lock,
// so that it yields the core's shared resources to the holder and slows
// the loop without giving up the thread. The instruction differs by
// processor, not by system; where there is none the thread yields.

#ifndef VELMORA_PLATFORM_SPIN_PAUSE_H_
#define VELMORA_PLATFORM_SPIN_PAUSE_H_

#include <thread>

namespace velmora::platform {

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_SPIN_PAUSE_H_
