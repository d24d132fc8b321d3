// File-system faults for tests, made with the real kernel: a small tmpfs
// that fills up or turns read-only under the tool, and files made
// immutable. They need the right to mount and to set inode flags (root
// here); each returns false with the reason when it is not given, so a
// test can skip and say why. And a system call that fails for this process
// alone, which any user may ask for.

#ifndef VELMORA_TESTS_SUPPORT_FS_FAULTS_H_
#define VELMORA_TESTS_SUPPORT_FS_FAULTS_H_

#include <chrono>
#include <cstddef>
#include <string>

namespace velmora::testing {

// A tmpfs of a fixed size mounted on a folder of the test's, unmounted
// when destroyed.
class TmpfsMount {
 public:
  TmpfsMount() = default;
  ~TmpfsMount();

  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  // Mounts a tmpfs of `bytes` bytes on the existing folder `dir`.
  bool Mount(const std::string& dir, size_t bytes);
  // Gives it `bytes` bytes of room, keeping what it holds.
  bool Resize(size_t bytes);
  // Turns it read-only. The kernel refuses while a file on it is open for
  // writing, so this tries again until `patience` has passed.
  bool RemountReadOnly(
      std::chrono::milliseconds patience = std::chrono::seconds(10));
  void Unmount();

  const std::string& Error() const { return error_; }

 private:
  std::string dir_;
  size_t bytes_ = 0;
  std::string error_;
};

// Sets or clears the immutable flag of the file at `path` (chattr +i):
// nobody may open it for writing, the superuser included. False with
// `*why` when the file system or the process's rights do not allow it.
bool SetImmutable(const std::string& path, bool on, std::string* why);

// From now on every fstat of this process (and of the threads and children
// it makes) fails with `error`, through a seccomp filter that cannot be
// lifted again: for a child process that a test forks. False when the
// system refuses the filter.
bool FailFstatWith(int error);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_FS_FAULTS_H_
