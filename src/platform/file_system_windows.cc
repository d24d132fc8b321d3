#include <windows.h>

#include <cerrno>
#include <cstring>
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

HANDLE ToHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens `path` for reading, but only when it is a file on a disk: a folder
// cannot be opened this way, and devices (NUL, CON, COM1), pipes and
// consoles are refused, since they may block a reader or never end.
HANDLE OpenRegularForReading(const std::string& path) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return INVALID_HANDLE_VALUE;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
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

bool CreateDirectoryLastLevel(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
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

bool ReplaceFileContents(const std::string& path, const std::string& contents) {
  std::string folder = ".";
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1]) || path[i - 1] == ':') {
      folder = path.substr(0, i);
      break;
    }
  }
  char temp[MAX_PATH + 16];
  if (folder.size() > MAX_PATH - 14 ||
      GetTempFileNameA(folder.c_str(), "vel", 0, temp) == 0) {
    return false;
  }
  const HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE;
  if (ok) {
    ok = WriteAll(file, contents.data(), contents.size()) &&
         FlushFileBuffers(file) != 0;
    if (!CloseHandle(file)) ok = false;
  }
  if (ok) {
    ok = MoveFileExA(temp, path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) DeleteFileA(temp);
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
    SetErrnoFromLastError();
    return;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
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
  if (data.size() > 0xFFFFFFFFu) return AppendStatus::kWriteFailed;
  uint64_t start = 0;
  LARGE_INTEGER zero = {};
  if (!SizeOf(file, &start) ||
      !SetFilePointerEx(file, zero, nullptr, FILE_END)) {
    return AppendStatus::kWriteFailed;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()),
                            &written, nullptr);
  if (ok && written == data.size()) return AppendStatus::kOk;
  // Take back a partial record so the file still ends on a whole one.
  if (written > 0) CutTo(start);
  return AppendStatus::kWriteFailed;
}

AppendStatus AppendFile::Close() {
  if (handle_ == kNoHandle) return AppendStatus::kOpenFailed;
  const HANDLE file = ToHandle(handle_);
  handle_ = kNoHandle;
  return CloseHandle(file) ? AppendStatus::kOk : AppendStatus::kWriteFailed;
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

std::unique_ptr<LineReader> OpenLineReader(const std::string& path) {
  const HANDLE file = OpenRegularForReading(path);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  uint64_t length = 0;
  if (!SizeOf(file, &length)) {
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<WindowsLineReader>(file, length);
}

}  // namespace velmora::platform
