// SpinThenBlockMutex: a mutex whose waiters spin for a short while before
// they sleep, for the run's output (RunOutput): a short section entered for
// every line.
//
// A waiter that sleeps must be woken by the thread that unlocks, and on a
// virtual machine waking an idle processor costs far longer than the
// section this lock guards (one record's append to a file kept open): the
// lock then stands free while its next holder is still waking up. A waiter
// that spins takes the lock the moment it is released. Past about the
// length of a few sections (the holder was preempted, or many threads
// queue) it sleeps on the underlying std::mutex as usual. Spinning costs
// processor time that a busy machine would rather give elsewhere, which is
// why it is bounded so tightly.
//
// Meets the standard Lockable requirements (lock, try_lock, unlock) and is
// a lock to the thread-safety analysis; SpinThenBlockLock holds it for a
// scope.

#ifndef VELMORA_OUTPUT_SPIN_MUTEX_H_
#define VELMORA_OUTPUT_SPIN_MUTEX_H_

#include <atomic>
#include <mutex>

#include "base/thread_annotations.h"
#include "platform/spin_pause.h"

namespace velmora {

class CAPABILITY("mutex") SpinThenBlockMutex {
 public:
  void lock() ACQUIRE() {
    for (int i = 0; i < kSpins; ++i) {
      // Watching the flag reads a shared cache line; only a lock that looks
      // free is tried, so spinners do not keep taking the line from the
      // holder.
      if (!held_.load(std::memory_order_relaxed) && mutex_.try_lock()) {
        held_.store(true, std::memory_order_relaxed);
        return;
      }
      platform::SpinPause();
    }
    mutex_.lock();
    held_.store(true, std::memory_order_relaxed);
  }
  bool try_lock() TRY_ACQUIRE(true) {
    if (!mutex_.try_lock()) return false;
    held_.store(true, std::memory_order_relaxed);
    return true;
  }
  void unlock() RELEASE() {
    held_.store(false, std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  // About 20 µs of spinning (a pause costs about 35 ns on the processors
  // measured): three or so sections of the open, append and close a record
  // cost when it was measured, several of a kept-open append.
  static constexpr int kSpins = 600;

  std::mutex mutex_;
  std::atomic<bool> held_{false};  // a hint for spinners, not the lock
};

class SCOPED_CAPABILITY SpinThenBlockLock {
 public:
  explicit SpinThenBlockLock(SpinThenBlockMutex* mutex) ACQUIRE(mutex)
      : mutex_(mutex) {
    mutex_->lock();
  }
  ~SpinThenBlockLock() RELEASE() { mutex_->unlock(); }
  SpinThenBlockLock(const SpinThenBlockLock&) = delete;
  SpinThenBlockLock& operator=(const SpinThenBlockLock&) = delete;

 private:
  SpinThenBlockMutex* const mutex_;
};

}  // namespace velmora

#endif  // VELMORA_OUTPUT_SPIN_MUTEX_H_
