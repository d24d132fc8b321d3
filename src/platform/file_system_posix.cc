#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace velmora::platform {

namespace {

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

class PosixLineReader : public LineReader {
 public:
  PosixLineReader(int fd, uint64_t length) : fd_(fd), length_(length) {
    buffer_.resize(kBufferSize);
  }
  ~PosixLineReader() override { CloseQuietly(fd_); }

  uint64_t Length() const override { return length_; }
  uint64_t Position() const override { return position_; }
  bool Failed() const override { return failed_; }

  bool ReadLine(std::string* line) override {
    line->clear();
    bool any = false;
    for (;;) {
      if (start_ == end_ && !Refill()) return any;
      any = true;
      const char* begin = buffer_.data() + start_;
      const void* nl = std::memchr(begin, '\n', end_ - start_);
      if (nl != nullptr) {
        const size_t n = static_cast<const char*>(nl) - begin;
        line->append(begin, n);
        start_ += n + 1;
        position_ += n + 1;
        return true;
      }
      line->append(begin, end_ - start_);
      position_ += end_ - start_;
      start_ = end_;
    }
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;

  bool Refill() {
    if (eof_ || failed_) return false;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        start_ = 0;
        end_ = static_cast<size_t>(n);
        return true;
      }
      if (n == 0) {
        eof_ = true;
        return false;
      }
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
  }

  int fd_;
  uint64_t length_;
  uint64_t position_ = 0;
  std::vector<char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryLastLevel(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  contents->clear();
  const int fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      contents->append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      CloseQuietly(fd);
      contents->clear();
      return false;
    }
  }
  CloseQuietly(fd);
  return true;
}

AppendStatus AppendToFile(const std::string& path, const std::string& data) {
  return AppendRecord(path, data, std::string_view());
}

AppendStatus AppendRecord(const std::string& path, std::string_view record,
                          std::string_view ending) {
  const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return AppendStatus::kOpenFailed;
  struct stat st;
  const bool sized = ::fstat(fd, &st) == 0;
  struct iovec parts[2];
  parts[0].iov_base = const_cast<char*>(record.data());
  parts[0].iov_len = record.size();
  parts[1].iov_base = const_cast<char*>(ending.data());
  parts[1].iov_len = ending.size();
  const int count = ending.empty() ? 1 : 2;
  const size_t total = record.size() + ending.size();
  ssize_t n;
  do {
    n = ::writev(fd, parts, count);
  } while (n < 0 && errno == EINTR);
  AppendStatus status = AppendStatus::kOk;
  if (n < 0 || static_cast<size_t>(n) != total) {
    status = AppendStatus::kWriteFailed;
    // Take back a partial record so the file still ends on a whole one.
    if (n > 0 && sized) {
      if (::ftruncate(fd, st.st_size) != 0) {
        // Nothing more can be done; the caller counts the record as unwritten.
      }
    }
  }
  if (::close(fd) != 0 && status == AppendStatus::kOk) {
    status = AppendStatus::kWriteFailed;
  }
  return status;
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

std::unique_ptr<LineReader> OpenLineReader(const std::string& path) {
  const int fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    CloseQuietly(fd);
    return nullptr;
  }
  const uint64_t length = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return std::make_unique<PosixLineReader>(fd, length);
}

}  // namespace velmora::platform
