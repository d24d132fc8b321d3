// SpinThenBlockMutex: a mutex whose waiters spin for a short while before
// they sleep, for the engine's short, hot critical sections.
//
// A waiter that sleeps must be woken by the thread that unlocks, and on a
// virtual machine waking an idle processor costs far longer than the
// sections these locks guard (an open, append and close; a row count): the
// lock then stands free while its next holder is still waking up. A waiter
// that spins takes the lock the moment it is released. Past about the
// length of a few sections (the holder was preempted, or many threads
// queue) it sleeps on the underlying std::mutex as usual.
//
// Meets the standard Lockable requirements (lock, try_lock, unlock).

#ifndef VELMORA_ENGINE_SPIN_MUTEX_H_
#define VELMORA_ENGINE_SPIN_MUTEX_H_

#include <mutex>
#include <thread>

namespace velmora {

class SpinThenBlockMutex {
 public:
  void lock() {
    for (int i = 0; i < kSpins; ++i) {
      if (mutex_.try_lock()) return;
      Relax();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  // About 50 µs of spinning on current x86 processors.
  static constexpr int kSpins = 2000;

  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
  }

  std::mutex mutex_;
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_SPIN_MUTEX_H_
