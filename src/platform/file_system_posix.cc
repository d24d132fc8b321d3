#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/chunk_line_reader.h"
#include "platform/file_system.h"

namespace velmora::platform {

namespace {

// An exceeded quota is a full disk to everything above this layer, but
// keeps its own words in messages.
class QuotaCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "quota"; }
  std::string message(int code) const override {
    return std::generic_category().message(code);
  }
  std::error_condition default_error_condition(
      int code) const noexcept override {
    if (code == EDQUOT) return std::errc::no_space_on_device;
    return std::generic_category().default_error_condition(code);
  }
};

std::error_code ErrorCode(int number) {
  static const QuotaCategory quota;
  if (number == EDQUOT) return std::error_code(number, quota);
  return std::error_code(number, std::generic_category());
}

Status Failed(int number, const std::string& message) {
  return Status::SystemError(ErrorCode(number), message);
}

Status LastFailure(const std::string& message) { return Failed(errno, message); }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Opens `path` with `flags`, created (with `mode`) when missing, without
// following a link at its last level: a file that is there is opened as it
// is, a missing one is created exclusively, so that a link planted between
// the two steps is refused too. -1 and errno on failure; ELOOP for a link.
int OpenNoFollow(const char* path, int flags, mode_t mode) {
  // Another process may remove and recreate the name between the steps; a
  // few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    int fd = OpenRetrying(path, flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = OpenRetrying(path, flags | O_NOFOLLOW | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Opens `path` read-only, but only when it is a regular file. O_NONBLOCK
// keeps the open itself from waiting for a FIFO's writer; on a regular file
// it changes nothing, and it is cleared again all the same. On failure -1,
// and errno says why.
int OpenRegularForReading(const char* path, struct stat* st) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  int reason = 0;
  if (::fstat(fd, st) != 0) {
    reason = errno;
  } else if (!S_ISREG(st->st_mode)) {
    reason = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
  }
  if (reason != 0) {
    CloseQuietly(fd);
    errno = reason;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Up to `size` bytes at `offset` of `fd` into `*bytes`, without moving its
// position.
Status ReadRange(int fd, uint64_t offset, size_t size, std::string* bytes) {
  bytes->clear();
  char chunk[64 * 1024];
  while (bytes->size() < size) {
    const size_t want = std::min(sizeof chunk, size - bytes->size());
    const ssize_t n =
        ::pread(fd, chunk, want, static_cast<off_t>(offset + bytes->size()));
    if (n > 0) {
      bytes->append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int reason = errno;
      bytes->clear();
      return Failed(reason, "cannot read");
    }
  }
  // A look at a file beside its real use (a list's ends checked before
  // the run reads it): what it read leaves the cache, so that the later
  // reading goes as it would have, read-ahead included, which decides
  // how much of a list on a failing disk comes back before the error.
  (void)::posix_fadvise(fd, static_cast<off_t>(offset),
                        static_cast<off_t>(bytes->size()), POSIX_FADV_DONTNEED);
  return Status::Ok();
}

int64_t ModificationNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
         st.st_mtim.tv_nsec;
}

class PosixLineReader : public ChunkLineReader {
 public:
  PosixLineReader(int fd, const struct stat& st)
      : ChunkLineReader(static_cast<uint64_t>(st.st_size), ModificationNs(st)),
        fd_(fd) {}
  ~PosixLineReader() override { CloseQuietly(fd_); }

  Status StatNow(FileInfo* info) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastFailure("cannot look at it");
    info->kind = FileKind::kRegular;
    info->size = static_cast<uint64_t>(st.st_size);
    info->modifiedNs = ModificationNs(st);
    return Status::Ok();
  }

  Status Id(FileId* id) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastFailure("cannot look at it");
    *id = FileId{static_cast<uint64_t>(st.st_dev),
                 static_cast<uint64_t>(st.st_ino)};
    return Status::Ok();
  }

  Status ReadAt(uint64_t offset, size_t size, std::string* bytes) override {
    return ReadRange(fd_, offset, size, bytes);
  }

 private:
  int64_t ReadChunk(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  int fd_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override { CloseQuietly(fd_); }

  Status Size(uint64_t* size) override {
    // The end, by seeking there: an append goes to the end wherever the
    // offset is, and a seek costs a fraction of an fstat.
    if (fd_ < 0) return Failed(EBADF, "closed");
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return LastFailure("cannot tell the size");
    *size = static_cast<uint64_t>(end);
    return Status::Ok();
  }

  Status Id(FileId* id) override {
    if (fd_ < 0) return Failed(EBADF, "closed");
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastFailure("cannot look at it");
    *id = FileId{static_cast<uint64_t>(st.st_dev),
                 static_cast<uint64_t>(st.st_ino)};
    return Status::Ok();
  }

  Status Append(std::string_view first, std::string_view second,
                size_t* written) override {
    *written = 0;
    if (fd_ < 0) return Failed(EBADF, "closed");
    struct iovec parts[2];
    parts[0].iov_base = const_cast<char*>(first.data());
    parts[0].iov_len = first.size();
    parts[1].iov_base = const_cast<char*>(second.data());
    parts[1].iov_len = second.size();
    ssize_t n;
    do {
      n = ::writev(fd_, parts, second.empty() ? 1 : 2);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return LastFailure("cannot write");
    *written = static_cast<size_t>(n);
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (fd_ < 0) return Failed(EBADF, "closed");
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      return LastFailure("cannot cut the file");
    }
    return Status::Ok();
  }

  Status ReadAt(uint64_t offset, size_t size, char* buffer,
                size_t* got) override {
    *got = 0;
    if (fd_ < 0) return Failed(EBADF, "closed");
    ssize_t n;
    do {
      n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return LastFailure("cannot read");
    *got = static_cast<size_t>(n);
    return Status::Ok();
  }

  Status Sync() override {
    if (fd_ < 0) return Failed(EBADF, "closed");
    if (::fdatasync(fd_) != 0) return LastFailure("cannot make it durable");
    return Status::Ok();
  }

  Status Close() override {
    if (fd_ < 0) return Failed(EBADF, "closed");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return LastFailure("closing it lost data");
    return Status::Ok();
  }

 private:
  int fd_;
};

class PosixFixedLengthFile : public FixedLengthFile {
 public:
  PosixFixedLengthFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
  ~PosixFixedLengthFile() override { CloseQuietly(fd_); }

  uint64_t Length() const override { return length_; }
  Status Write(uint64_t offset, std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(),
                                 static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastFailure("cannot write");
      if (n == 0) return Failed(ENOSPC, "cannot write");
      bytes.remove_prefix(static_cast<size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return Status::Ok();
  }
  Status Sync() override {
    if (::fdatasync(fd_) != 0) return LastFailure("cannot make it durable");
    return Status::Ok();
  }

 private:
  int fd_;
  uint64_t length_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // Closing the descriptor lets the lock go.
  ~PosixFileLock() override { CloseQuietly(fd_); }

 private:
  int fd_;
};

// Reserves the blocks of [0, length) of `fd`, so that writing into that
// range never meets a full disk.
int Reserve(int fd, uint64_t length) {
  const int reason = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
  if (reason != EINVAL && reason != EOPNOTSUPP) return reason;
  // A file system that cannot reserve: write the zeros out.
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  const std::vector<char> zeros(64 * 1024, '\0');
  for (uint64_t at = static_cast<uint64_t>(st.st_size); at < length;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(zeros.size(), length - at));
    const ssize_t w = ::pwrite(fd, zeros.data(), n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : ENOSPC;
    at += static_cast<uint64_t>(w);
  }
  return 0;
}

class PosixFileSystem : public FileSystem {
 public:
  Status Stat(const std::string& path, FileInfo* info) override {
    *info = FileInfo();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
      return LastFailure("cannot look at it");
    }
    if (S_ISLNK(st.st_mode)) {
      info->link = true;
      if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
          return Status::Ok();  // a link to nothing
        }
        return LastFailure("cannot look at it");
      }
    }
    info->kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
                 : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                       : FileKind::kOther;
    info->size = static_cast<uint64_t>(st.st_size);
    info->modifiedNs = ModificationNs(st);
    return Status::Ok();
  }

  Status Identify(const std::string& path,
                  std::optional<FileId>* id) override {
    id->reset();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
      return LastFailure("cannot look at it");
    }
    *id = FileId{static_cast<uint64_t>(st.st_dev),
                 static_cast<uint64_t>(st.st_ino)};
    return Status::Ok();
  }

  Status MakeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) {
      return LastFailure("cannot create the directory");
    }
    return Status::Ok();
  }

  Status ListDirectory(const std::string& path,
                       std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return LastFailure("cannot list the directory");
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    const int reason = errno;
    ::closedir(dir);
    if (reason != 0) return Failed(reason, "cannot list the directory");
    return Status::Ok();
  }

  Status OpenLineReader(const std::string& path,
                        std::unique_ptr<LineReader>* reader) override {
    reader->reset();
    struct stat st;
    const int fd = OpenRegularForReading(path.c_str(), &st);
    if (fd < 0) return LastFailure("cannot open");
    *reader = std::make_unique<PosixLineReader>(fd, st);
    return Status::Ok();
  }

  Status ReadFile(const std::string& path, uint64_t offset, size_t size,
                  std::string* contents) override {
    contents->clear();
    struct stat st;
    const int fd = OpenRegularForReading(path.c_str(), &st);
    if (fd < 0) return LastFailure("cannot open");
    const Status read = ReadRange(fd, offset, size, contents);
    CloseQuietly(fd);
    return read;
  }

  Status OpenForAppend(const std::string& path,
                       std::unique_ptr<WritableFile>* file) override {
    file->reset();
    // Readable too, so the caller can look into what it appends to; a file
    // it may only write is written all the same.
    int fd = OpenNoFollow(path.c_str(), O_RDWR | O_APPEND, 0666);
    if (fd < 0 && errno == EACCES) {
      fd = OpenNoFollow(path.c_str(), O_WRONLY | O_APPEND, 0666);
    }
    if (fd < 0) return LastFailure("cannot open");
    *file = std::make_unique<PosixWritableFile>(fd);
    return Status::Ok();
  }

  Status CreateFileBeside(const std::string& path,
                          std::unique_ptr<WritableFile>* file,
                          std::string* created) override {
    file->reset();
    std::string name = path + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return LastFailure("cannot create a file");
    // mkstemp makes the file for its owner only; a replacement keeps the
    // modes of the file it replaces. File systems without modes (FAT)
    // refuse the change, and a file that keeps its owner-only modes is
    // still the file asked for, so such a refusal is not a failure; any
    // other failure is the disk's, and the replacement would fail later.
    struct stat old;
    if (::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777)
                                                     : 0644) != 0 &&
        errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
      const int reason = errno;
      CloseQuietly(fd);
      ::unlink(name.c_str());
      return Failed(reason, "cannot set the permissions");
    }
    *created = name;
    *file = std::make_unique<PosixWritableFile>(fd);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return LastFailure("cannot rename");
    }
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return LastFailure("cannot remove");
    return Status::Ok();
  }

  Status SyncDirectory(const std::string& path) override {
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return LastFailure("cannot open the directory");
    int reason = ::fsync(fd) == 0 ? 0 : errno;
    CloseQuietly(fd);
    // Some file systems have no way to sync a directory; on them, its
    // names are as durable as they will ever be.
    if (reason == EINVAL || reason == ENOTSUP || reason == EROFS) reason = 0;
    if (reason != 0) return Failed(reason, "cannot make the directory durable");
    return Status::Ok();
  }

  Status OpenFixedLength(const std::string& path, uint64_t length,
                         std::unique_ptr<FixedLengthFile>* file) override {
    file->reset();
    if (length == 0) return Failed(EINVAL, "cannot open an empty log");
    const int fd = OpenNoFollow(path.c_str(), O_RDWR, 0666);
    if (fd < 0) return LastFailure("cannot open");
    if (const int reason = Reserve(fd, length); reason != 0) {
      CloseQuietly(fd);
      return Failed(reason, "cannot reserve room on the disk");
    }
    *file = std::make_unique<PosixFixedLengthFile>(fd, length);
    return Status::Ok();
  }

  Status LockFile(const std::string& path,
                  std::unique_ptr<FileLock>* lock) override {
    lock->reset();
    const int fd = OpenNoFollow(path.c_str(), O_RDWR, 0666);
    if (fd < 0) return LastFailure("cannot open");
    int result;
    do {
      result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int reason = errno == EWOULDBLOCK ? EAGAIN : errno;
      CloseQuietly(fd);
      return Failed(reason, "cannot lock");
    }
    *lock = std::make_unique<PosixFileLock>(fd);
    return Status::Ok();
  }
};

}  // namespace

FileSystem* RealFileSystem() {
  static PosixFileSystem fs;
  return &fs;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || IsPathSeparator(path[0])) return path;
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return path;
    buffer.resize(buffer.size() * 2);
  }
  std::string full(buffer.data());
  if (full.empty() || full.back() != kPathSeparator) full.push_back(kPathSeparator);
  return full + path;
}

size_t LongestFileName(const std::string& folder) {
  const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(),
                                  _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : size_t{NAME_MAX};
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace velmora::platform
