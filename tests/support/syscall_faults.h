// System calls that fail on purpose, for the faults a test cannot make any
// other way (a poll() the kernel refuses, an fchmod a file system turns
// down), without root: a seccomp filter makes the calls return an error
// without reaching the kernel.

#ifndef VELMORA_TESTS_SUPPORT_SYSCALL_FAULTS_H_
#define VELMORA_TESTS_SUPPORT_SYSCALL_FAULTS_H_

#include <vector>

namespace velmora::testing {

// From now on every one of `calls` (system call numbers, __NR_*) made by
// the calling thread, and by the threads and processes it starts
// afterwards, fails with `error`. The filter cannot be lifted again: call
// it in a thread or a child process made for the purpose. False when the
// system refuses the filter.
bool FailSystemCallsWith(const std::vector<long>& calls, int error);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SYSCALL_FAULTS_H_
