#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/chunk_line_reader.h"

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

std::error_code LastError() {
  return std::error_code(errno, std::generic_category());
}

// AppendFile keeps its descriptor in a handle-sized field.
int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Opens `path` read-only, but only when it is a regular file. O_NONBLOCK
// keeps the open itself from waiting for a FIFO's writer; on a regular file
// it changes nothing, and it is cleared again all the same.
int OpenRegularForReading(const char* path, struct stat* st) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    const int reason = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    CloseQuietly(fd);
    errno = reason;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

class PosixLineReader : public ChunkLineReader {
 public:
  PosixLineReader(int fd, uint64_t length) : ChunkLineReader(length), fd_(fd) {}
  ~PosixLineReader() override { CloseQuietly(fd_); }

 private:
  int64_t ReadChunk(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  int fd_;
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

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSize(const std::string& path, uint64_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool CreateDirectoryLastLevel(const std::string& path, std::error_code* error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (error != nullptr) *error = LastError();
  return false;
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  contents->clear();
  struct stat st;
  const int fd = OpenRegularForReading(path.c_str(), &st);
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

bool CountLineFeeds(const std::string& path, uint64_t begin, uint64_t end,
                    uint64_t* count, uint64_t* afterLast) {
  *count = 0;
  *afterLast = begin;
  struct stat st;
  const int fd = OpenRegularForReading(path.c_str(), &st);
  if (fd < 0) return false;
  std::vector<char> chunk(64 * 1024);
  uint64_t at = begin;
  bool ok = true;
  while (at < end) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - at));
    const ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[static_cast<size_t>(i)] == '\n') {
        ++*count;
        *afterLast = at + static_cast<uint64_t>(i) + 1;
      }
    }
    at += static_cast<uint64_t>(n);
  }
  CloseQuietly(fd);
  return ok;
}

AppendFile::AppendFile(const std::string& path)
    : path_(path),
      handle_(OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666)) {
  if (handle_ == kNoHandle) error_ = LastError();
}

// The descriptor is for writing only: the file is read by its path.
bool AppendFile::CountLineFeeds(uint64_t begin, uint64_t end, uint64_t* count,
                                uint64_t* afterLast) const {
  return platform::CountLineFeeds(path_, begin, end, count, afterLast);
}

AppendFile::~AppendFile() { CloseQuietly(Fd(handle_)); }

bool AppendFile::Size(uint64_t* size) const {
  // The end, by seeking there: an append goes to the end wherever the
  // offset is, and here a seek costs a fraction of an fstat.
  if (handle_ == kNoHandle) return false;
  const off_t end = ::lseek(Fd(handle_), 0, SEEK_END);
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

bool AppendFile::CutTo(uint64_t size) {
  return handle_ != kNoHandle && ::ftruncate(Fd(handle_), static_cast<off_t>(size)) == 0;
}

AppendStatus AppendFile::Append(std::string_view record,
                                std::string_view ending) {
  if (handle_ == kNoHandle) return AppendStatus::kOpenFailed;
  struct iovec parts[2];
  parts[0].iov_base = const_cast<char*>(record.data());
  parts[0].iov_len = record.size();
  parts[1].iov_base = const_cast<char*>(ending.data());
  parts[1].iov_len = ending.size();
  const int count = ending.empty() ? 1 : 2;
  const size_t total = record.size() + ending.size();
  ssize_t n;
  do {
    n = ::writev(Fd(handle_), parts, count);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) == total) return AppendStatus::kOk;
  // A write cut short without an error is a full disk (the next one would
  // say so).
  error_ =
      n < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
  // Take back a partial record so the file still ends on a whole one. An
  // append leaves the offset just past what it wrote, so the record began
  // n bytes before it.
  if (n > 0) {
    const off_t end = ::lseek(Fd(handle_), 0, SEEK_CUR);
    if (end >= n && ::ftruncate(Fd(handle_), end - n) != 0) {
      // Nothing more can be done; the caller counts the record as unwritten.
    }
  }
  return AppendStatus::kWriteFailed;
}

AppendStatus AppendFile::Close() {
  if (handle_ == kNoHandle) return AppendStatus::kOpenFailed;
  const int fd = Fd(handle_);
  handle_ = kNoHandle;
  if (::close(fd) == 0) return AppendStatus::kOk;
  error_ = LastError();
  return AppendStatus::kWriteFailed;
}

AppendStatus AppendToFile(const std::string& path, const std::string& data) {
  return AppendRecord(path, data, std::string_view());
}

AppendStatus AppendRecord(const std::string& path, std::string_view record,
                          std::string_view ending) {
  AppendFile file(path);
  if (!file.IsOpen()) return AppendStatus::kOpenFailed;
  const AppendStatus status = file.Append(record, ending);
  const AppendStatus closed = file.Close();
  return status != AppendStatus::kOk ? status : closed;
}

bool ReplaceFileContents(const std::string& path, const std::string& contents,
                         std::error_code* error) {
  std::error_code failure;
  const auto fail = [&failure] {
    if (!failure) failure = LastError();
    return false;
  };
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  bool ok = fd >= 0 || fail();
  if (ok) {
    struct stat old;
    ::fchmod(fd,
             ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    size_t written = 0;
    while (ok && written < contents.size()) {
      const ssize_t n =
          ::write(fd, contents.data() + written, contents.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;
      if (n <= 0) {
        ok = fail();
      } else {
        written += static_cast<size_t>(n);
      }
    }
    if (ok && ::fsync(fd) != 0) ok = fail();
    if (::close(fd) != 0 && ok) ok = fail();
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = fail();
    if (!ok) ::unlink(name.data());
  }
  if (!ok && error != nullptr) *error = failure;
  return ok;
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

std::unique_ptr<LineReader> OpenLineReader(const std::string& path,
                                           std::error_code* error) {
  struct stat st;
  const int fd = OpenRegularForReading(path.c_str(), &st);
  if (fd < 0) {
    if (error != nullptr) *error = LastError();
    return nullptr;
  }
  return std::make_unique<PosixLineReader>(fd,
                                           static_cast<uint64_t>(st.st_size));
}

}  // namespace velmora::platform
