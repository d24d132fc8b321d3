// Mutex, MutexLock and CondVar: the locks of the system, annotated for
// Clang's thread-safety analysis (base/thread_annotations.h). The standard
// library's std::mutex carries no annotations, so code that wants its lock
// rules checked uses these instead; they cost nothing over std::mutex and
// std::condition_variable, which they wrap.
//
// A condition waits in a loop of its own, so that the analysis sees the
// guarded data read under the lock:
//
//   MutexLock lock(&mutex_);
//   while (!ready_) changed_.Wait();

#ifndef VELMORA_BASE_MUTEX_H_
#define VELMORA_BASE_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace velmora {

class CondVar;

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  // For code the analysis cannot follow (a callback run under the lock).
  void AssertHeld() ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex from construction to destruction; Unlock and Lock let go of
// it for a while in between.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) {
    mutex_->Lock();
  }
  ~MutexLock() RELEASE() {
    if (held_) mutex_->Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() {
    held_ = false;
    mutex_->Unlock();
  }
  void Lock() ACQUIRE() {
    mutex_->Lock();
    held_ = true;
  }

 private:
  Mutex* const mutex_;
  bool held_ = true;
};

// A condition variable over one Mutex. Every wait must be made with that
// mutex held; it is released while waiting and held again on return.
// Waits may end early (spuriously): wait in a loop on the condition.
class CondVar {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CondVar(Mutex* mutex) : mutex_(mutex) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_->mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();
  }
  // False when `deadline` passed.
  template <typename WaitClock, typename Duration>
  bool WaitUntil(std::chrono::time_point<WaitClock, Duration> deadline) {
    std::unique_lock<std::mutex> lock(mutex_->mutex_, std::adopt_lock);
    const bool woken =
        changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void Signal() { changed_.notify_one(); }
  void SignalAll() { changed_.notify_all(); }

 private:
  Mutex* const mutex_;
  std::condition_variable changed_;
};

}  // namespace velmora

#endif  // VELMORA_BASE_MUTEX_H_
