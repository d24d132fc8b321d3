// A system with no thread to spare, for tests of what a program does when
// it cannot start one: while a NoThreadsToSpare lives, every thread started
// asks glibc for more stack than any process can have, so the system
// refuses to start it. glibc only.

#ifndef VELMORA_TESTS_SUPPORT_NO_THREADS_TO_SPARE_H_
#define VELMORA_TESTS_SUPPORT_NO_THREADS_TO_SPARE_H_

#ifdef __GLIBC__

#include <pthread.h>

#include <cstddef>

namespace velmora::testing {

class NoThreadsToSpare {
 public:
  NoThreadsToSpare() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 47);
    set_ = pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
  }
  ~NoThreadsToSpare() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoThreadsToSpare(const NoThreadsToSpare&) = delete;
  NoThreadsToSpare& operator=(const NoThreadsToSpare&) = delete;

  // Whether glibc took the setting (else threads still start).
  bool set() const { return set_; }

 private:
  pthread_attr_t saved_;
  bool set_ = false;
};

}  // namespace velmora::testing

#endif  // __GLIBC__

#endif  // VELMORA_TESTS_SUPPORT_NO_THREADS_TO_SPARE_H_
