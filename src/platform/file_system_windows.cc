#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/chunk_line_reader.h"
#include "platform/file_system.h"

namespace velmora::platform {

namespace {

// Every other program may go on reading, writing, renaming and deleting a
// file the tool only reads.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Keeps errno meaningful for callers that report why an open failed.
void SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
      break;
  }
}

// The system's own texts for its error codes (FormatMessage), and the
// portable conditions they stand for, whatever the C++ library's
// system_category makes of them on this platform.
class WindowsErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text),
        0, nullptr);
    std::string message =
        n > 0 ? std::string(text, n) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\r' || message.back() == '\n' ||
            message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
    return message;
  }

  std::error_condition default_error_condition(
      int code) const noexcept override {
    switch (code) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return std::errc::no_such_file_or_directory;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_ACCESS_DENIED:
        return std::errc::permission_denied;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      default:
        return std::error_condition(code, *this);
    }
  }
};

// The reason the last call of this thread failed.
std::error_code LastError() {
  static const WindowsErrors category;
  return std::error_code(static_cast<int>(GetLastError()), category);
}

HANDLE ToHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens `path` for reading, but only when it is a file on a disk: a folder
// cannot be opened this way, and devices (NUL, CON, COM1), pipes and
// consoles are refused, since they may block a reader or never end.
HANDLE OpenRegularForReading(const std::string& path,
                             std::error_code* error = nullptr) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = LastError();
    SetErrnoFromLastError();
    return INVALID_HANDLE_VALUE;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    if (error != nullptr) *error = std::make_error_code(std::errc::invalid_argument);
    errno = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool SizeOf(HANDLE file, uint64_t* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file, &value)) return false;
  *size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

// Reads up to `want` bytes at `offset` without moving a shared position.
bool ReadAt(HANDLE file, uint64_t offset, char* buffer, DWORD want, DWORD* got) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (ReadFile(file, buffer, want, got, &at)) return true;
  if (GetLastError() == ERROR_HANDLE_EOF) {
    *got = 0;
    return true;
  }
  return false;
}

bool CountLineFeedsIn(HANDLE file, uint64_t begin, uint64_t end,
                      uint64_t* count, uint64_t* afterLast) {
  *count = 0;
  *afterLast = begin;
  std::vector<char> chunk(64 * 1024);
  uint64_t at = begin;
  while (at < end) {
    const DWORD want = static_cast<DWORD>(
        end - at < chunk.size() ? end - at : chunk.size());
    DWORD got = 0;
    if (!ReadAt(file, at, chunk.data(), want, &got) || got == 0) return false;
    for (DWORD i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        ++*count;
        *afterLast = at + i + 1;
      }
    }
    at += got;
  }
  return true;
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

class WindowsLineReader : public ChunkLineReader {
 public:
  WindowsLineReader(HANDLE file, uint64_t length)
      : ChunkLineReader(length), file_(file) {}
  ~WindowsLineReader() override { CloseHandle(file_); }

 private:
  int64_t ReadChunk(char* buffer, size_t size) override {
    DWORD got = 0;
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!ReadFile(file_, buffer, want, &got, nullptr)) return -1;
    return got;
  }

  HANDLE file_;
};

}  // namespace

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& path) {
  // By opening it: attributes alone do not tell a device name (NUL, CON)
  // from a file. Asking for attributes only is refused by no share mode.
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  return regular;
}

bool FileSize(const std::string& path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool CreateDirectoryLastLevel(const std::string& path, std::error_code* error) {
  if (CreateDirectoryA(path.c_str(), nullptr) != 0) return true;
  if (error != nullptr) *error = LastError();
  return false;
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  contents->clear();
  const HANDLE file = OpenRegularForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[64 * 1024];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    contents->append(chunk, got);
  }
  CloseHandle(file);
  if (!ok) contents->clear();
  return ok;
}

bool ReplaceFileContents(const std::string& path, const std::string& contents,
                         std::error_code* error) {
  std::error_code failure;
  const auto fail = [&failure] {
    if (!failure) failure = LastError();
    return false;
  };
  std::string folder = ".";
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1]) || path[i - 1] == ':') {
      folder = path.substr(0, i);
      break;
    }
  }
  char temp[MAX_PATH + 16];
  if (folder.size() > MAX_PATH - 14) {
    if (error != nullptr) *error = std::make_error_code(std::errc::filename_too_long);
    return false;
  }
  if (GetTempFileNameA(folder.c_str(), "vel", 0, temp) == 0) {
    fail();
    if (error != nullptr) *error = failure;
    return false;
  }
  const HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE || fail();
  if (ok) {
    ok = (WriteAll(file, contents.data(), contents.size()) &&
          FlushFileBuffers(file) != 0) ||
         fail();
    if (!CloseHandle(file) && ok) ok = fail();
  }
  if (ok) {
    ok = MoveFileExA(temp, path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         fail();
  }
  if (!ok) {
    DeleteFileA(temp);
    if (error != nullptr) *error = failure;
  }
  return ok;
}

bool CountLineFeeds(const std::string& path, uint64_t begin, uint64_t end,
                    uint64_t* count, uint64_t* afterLast) {
  *count = 0;
  *afterLast = begin;
  const HANDLE file = OpenRegularForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = CountLineFeedsIn(file, begin, end, count, afterLast);
  CloseHandle(file);
  return ok;
}

// Shared with no other opener while the tool appends to it; readable, since
// not even this process may open it a second time to look into it.
AppendFile::AppendFile(const std::string& path) : path_(path) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = LastError();
    SetErrnoFromLastError();
    return;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    error_ = std::make_error_code(std::errc::invalid_argument);
    errno = EINVAL;
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
}

AppendFile::~AppendFile() {
  if (handle_ != kNoHandle) CloseHandle(ToHandle(handle_));
}

bool AppendFile::Size(uint64_t* size) const {
  return handle_ != kNoHandle && SizeOf(ToHandle(handle_), size);
}

bool AppendFile::CountLineFeeds(uint64_t begin, uint64_t end, uint64_t* count,
                                uint64_t* afterLast) const {
  *count = 0;
  *afterLast = begin;
  return handle_ != kNoHandle &&
         CountLineFeedsIn(ToHandle(handle_), begin, end, count, afterLast);
}

bool AppendFile::CutTo(uint64_t size) {
  if (handle_ == kNoHandle) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(ToHandle(handle_), to, nullptr, FILE_BEGIN) &&
         SetEndOfFile(ToHandle(handle_));
}

AppendStatus AppendFile::Append(std::string_view record,
                                std::string_view ending) {
  if (handle_ == kNoHandle) return AppendStatus::kOpenFailed;
  const HANDLE file = ToHandle(handle_);
  // WriteFile takes one buffer, and the record must go out in one write.
  std::string data;
  data.reserve(record.size() + ending.size());
  data.append(record).append(ending);
  if (data.size() > 0xFFFFFFFFu) {
    error_ = std::make_error_code(std::errc::file_too_large);
    return AppendStatus::kWriteFailed;
  }
  uint64_t start = 0;
  LARGE_INTEGER zero = {};
  if (!SizeOf(file, &start) ||
      !SetFilePointerEx(file, zero, nullptr, FILE_END)) {
    error_ = LastError();
    return AppendStatus::kWriteFailed;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()),
                            &written, nullptr);
  if (ok && written == data.size()) return AppendStatus::kOk;
  // A write cut short without an error is a full disk.
  error_ = ok ? std::make_error_code(std::errc::no_space_on_device)
              : LastError();
  // Take back a partial record so the file still ends on a whole one.
  if (written > 0) CutTo(start);
  return AppendStatus::kWriteFailed;
}

AppendStatus AppendFile::Close() {
  if (handle_ == kNoHandle) return AppendStatus::kOpenFailed;
  const HANDLE file = ToHandle(handle_);
  handle_ = kNoHandle;
  if (CloseHandle(file)) return AppendStatus::kOk;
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

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  // GetFullPathName also completes "C:x" and "\x" from the drive's own
  // current folder, and keeps "\\server\share\x" as it is.
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()),
                                     buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::string ExecutablePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // the name was cut to the buffer
  }
}

std::unique_ptr<LineReader> OpenLineReader(const std::string& path,
                                           std::error_code* error) {
  const HANDLE file = OpenRegularForReading(path, error);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  uint64_t length = 0;
  if (!SizeOf(file, &length)) {
    if (error != nullptr) *error = LastError();
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<WindowsLineReader>(file, length);
}

}  // namespace velmora::platform
