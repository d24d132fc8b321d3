/*
 * Makes real file-system faults through Linux mounts, inode flags and a system call filter. A
 * TmpfsMount keeps the folder and size of its current mount: Mount records them on success, Resize
 * and RemountReadOnly then act on that folder, and Unmount forgets it, so Mount must succeed
 * before either of them. The two free functions keep no state here; FailFstatWith picks the calls
 * and leaves the filter to FailSystemCallsWith.
 */
#include "support/fs_faults.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "support/syscall_faults.h"

namespace velmora::testing {

TmpfsMount::~TmpfsMount() { Unmount(); }

bool TmpfsMount::Mount(const std::string& dir, size_t bytes) {
  // Drops an earlier mount first, since dir_ can track one folder only; if the new mount fails,
  // dir_ stays empty and Unmount has nothing to do.
  Unmount();
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.c_str()) != 0) {
    error_ = "cannot mount a tmpfs on " + dir + ": " + std::strerror(errno);
    return false;
  }
  dir_ = dir;
  bytes_ = bytes;
  return true;
}

bool TmpfsMount::Resize(size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
            options.c_str()) != 0) {
    error_ = "cannot give " + dir_ + " more room: " + std::strerror(errno);
    return false;
  }
  bytes_ = bytes;
  return true;
}

bool TmpfsMount::RemountReadOnly(std::chrono::milliseconds patience) {
  const std::string options = "size=" + std::to_string(bytes_);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (mount(nullptr, dir_.c_str(), nullptr,
              MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              options.c_str()) == 0) {
      return true;
    }
    // Only EBUSY is worth another try. The deadline is checked after a failed attempt, so even a
    // patience of 0 gets one.
    if (errno != EBUSY || std::chrono::steady_clock::now() > deadline) {
      error_ = "cannot remount " + dir_ + " read-only: " + std::strerror(errno);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TmpfsMount::Unmount() {
  if (dir_.empty()) return;
  // Lazily when something still holds it: the folder is free at once.
  if (umount2(dir_.c_str(), 0) != 0) umount2(dir_.c_str(), MNT_DETACH);
  dir_.clear();
}

bool SetImmutable(const std::string& path, bool on, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Changes this one bit in the flags just read, so the file's other flags are kept.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!ok) {
    *why = "cannot change the immutable flag of " + path + ": " +
           std::strerror(errno);
  }
  close(fd);
  return ok;
}

bool FailFstatWith(int error) {
  // The C library reaches fstat through any of these.
  const long calls[] = {
#ifdef __NR_fstat
      __NR_fstat,
#endif
#ifdef __NR_newfstatat
      __NR_newfstatat,
#endif
#ifdef __NR_fstatat64
      __NR_fstatat64,
#endif
#ifdef __NR_statx
      __NR_statx,
#endif
  };
  // The filter matches on call numbers alone, so path lookups that go through newfstatat or statx
  // fail as well.
  return FailSystemCallsWith(
      std::vector<long>(std::begin(calls), std::end(calls)), error);
}

}  // namespace velmora::testing
