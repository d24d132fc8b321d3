#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/chunk_line_reader.h"
#include "platform/file_system.h"

// Older headers lack it.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace velmora::platform {

namespace {

// Every other program may go on reading, writing, renaming and deleting a
// file the tool only reads.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return std::errc::resource_unavailable_try_again;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
      case ERROR_DISK_QUOTA_EXCEEDED:
        return std::errc::no_space_on_device;
      case ERROR_WRITE_PROTECT:
        return std::errc::read_only_file_system;
      default:
        return std::error_condition(code, *this);
    }
  }
};

std::error_code ErrorCode(DWORD code) {
  static const WindowsErrors category;
  return std::error_code(static_cast<int>(code), category);
}

// The reason the last call of this thread failed.
Status LastFailure(const std::string& message) {
  return Status::SystemError(ErrorCode(GetLastError()), message);
}

Status Failed(std::errc reason, const std::string& message) {
  return Status::SystemError(std::make_error_code(reason), message);
}

int64_t UnixNanoseconds(const FILETIME& time) {
  const uint64_t ticks =
      (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // 100 ns ticks since 1601-01-01.
  constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
  return static_cast<int64_t>(ticks - kTicksTo1970) * 100;
}

// Opens `path` with `access` and `share`, created when missing, without
// following a reparse point (a symbolic link, a junction) at its last
// level: a file that is there is opened as it is (the reparse point
// itself, were it one, which the opened handle's attributes then tell), a
// missing one is created exclusively, so that a link planted between the
// two steps is refused too. A reparse point fails as
// too_many_symbolic_link_levels, as O_NOFOLLOW's ELOOP does on POSIX.
Status OpenNoReparse(const std::string& path, DWORD access, DWORD share,
                     HANDLE* opened) {
  *opened = INVALID_HANDLE_VALUE;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Another process may remove and recreate the name between the steps; a
  // few rounds settle it.
  for (int round = 0; round < 8 && file == INVALID_HANDLE_VALUE; ++round) {
    file = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       kFlags, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return LastFailure("cannot open");
    file = CreateFileA(path.c_str(), access, share, nullptr, CREATE_NEW,
                       kFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return LastFailure("cannot open");
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    return Failed(std::errc::file_exists, "cannot open");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    const Status failure = LastFailure("cannot look at it");
    CloseHandle(file);
    return failure;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    return Failed(std::errc::too_many_symbolic_link_levels, "cannot open");
  }
  *opened = file;
  return Status::Ok();
}

// Opens `path` for reading, but only when it is a file on a disk: a folder
// cannot be opened this way, and devices (NUL, CON, COM1), pipes and
// consoles are refused, since they may block a reader or never end.
Status OpenRegularForReading(const std::string& path, HANDLE* opened) {
  *opened = INVALID_HANDLE_VALUE;
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastFailure("cannot open");
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return Failed(std::errc::invalid_argument, "cannot open");
  }
  *opened = file;
  return Status::Ok();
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

// Up to `size` bytes at `offset` of `file` into `*bytes`.
Status ReadRange(HANDLE file, uint64_t offset, size_t size,
                 std::string* bytes) {
  bytes->clear();
  std::vector<char> chunk(64 * 1024);
  while (bytes->size() < size) {
    const DWORD want = static_cast<DWORD>(
        std::min<size_t>(chunk.size(), size - bytes->size()));
    DWORD got = 0;
    if (!ReadAt(file, offset + bytes->size(), chunk.data(), want, &got)) {
      const Status failure = LastFailure("cannot read");
      bytes->clear();
      return failure;
    }
    if (got == 0) break;
    bytes->append(chunk.data(), got);
  }
  return Status::Ok();
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& data) {
  return FileId{data.dwVolumeSerialNumber,
                (static_cast<uint64_t>(data.nFileIndexHigh) << 32) |
                    data.nFileIndexLow};
}

// The size and last write of an open file, asked of the file itself: the
// folder's entry may lag behind a file another program is writing.
bool OpenFileInfo(HANDLE file, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data)) return false;
  info->kind = FileKind::kRegular;
  info->size =
      (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->modifiedNs = UnixNanoseconds(data.ftLastWriteTime);
  return true;
}

class WindowsLineReader : public ChunkLineReader {
 public:
  WindowsLineReader(HANDLE file, const FileInfo& opened)
      : ChunkLineReader(opened.size, opened.modifiedNs), file_(file) {}
  ~WindowsLineReader() override { CloseHandle(file_); }

  Status StatNow(FileInfo* info) override {
    if (!OpenFileInfo(file_, info)) return LastFailure("cannot look at it");
    return Status::Ok();
  }

  Status Id(FileId* id) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(file_, &data)) {
      return LastFailure("cannot look at it");
    }
    *id = IdOf(data);
    return Status::Ok();
  }

  Status ReadAt(uint64_t offset, size_t size, std::string* bytes) override {
    return ReadRange(file_, offset, size, bytes);
  }

 private:
  // A read at an offset moves the position of a handle opened for
  // synchronous reads: each chunk names its own offset, so the lines go on
  // from where they were whatever ReadAt read meanwhile.
  int64_t ReadChunk(char* buffer, size_t size) override {
    DWORD got = 0;
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!platform::ReadAt(file_, next_, buffer, want, &got)) return -1;
    next_ += got;
    return got;
  }

  HANDLE file_;
  uint64_t next_ = 0;  // where the next chunk of lines begins
};

class WindowsWritableFile : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE file) : file_(file) {}
  ~WindowsWritableFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  Status Size(uint64_t* size) override {
    if (file_ == INVALID_HANDLE_VALUE) return Closed();
    if (!SizeOf(file_, size)) return LastFailure("cannot tell the size");
    return Status::Ok();
  }

  Status Id(FileId* id) override {
    if (file_ == INVALID_HANDLE_VALUE) return Closed();
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(file_, &data)) {
      return LastFailure("cannot look at it");
    }
    *id = IdOf(data);
    return Status::Ok();
  }

  Status Append(std::string_view first, std::string_view second,
                size_t* written) override {
    *written = 0;
    if (file_ == INVALID_HANDLE_VALUE) return Closed();
    // WriteFile takes one buffer, and a record must go out in one write.
    std::string data;
    std::string_view bytes = first;
    if (!second.empty()) {
      data.reserve(first.size() + second.size());
      data.append(first).append(second);
      bytes = data;
    }
    if (bytes.size() > 0xFFFFFFFFu) {
      return Failed(std::errc::file_too_large, "cannot write");
    }
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file_, zero, nullptr, FILE_END)) {
      return LastFailure("cannot write");
    }
    DWORD done = 0;
    const BOOL ok = WriteFile(file_, bytes.data(),
                              static_cast<DWORD>(bytes.size()), &done, nullptr);
    *written = done;
    if (!ok) return LastFailure("cannot write");
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (file_ == INVALID_HANDLE_VALUE) return Closed();
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(file_)) {
      return LastFailure("cannot cut the file");
    }
    return Status::Ok();
  }

  Status ReadAt(uint64_t offset, size_t size, char* buffer,
                size_t* got) override {
    *got = 0;
    if (file_ == INVALID_HANDLE_VALUE) return Closed();
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!platform::ReadAt(file_, offset, buffer, want, &n)) {
      return LastFailure("cannot read");
    }
    *got = n;
    return Status::Ok();
  }

  Status Sync() override {
    if (file_ == INVALID_HANDLE_VALUE) return Closed();
    if (!FlushFileBuffers(file_)) return LastFailure("cannot make it durable");
    return Status::Ok();
  }

  Status Close() override {
    if (file_ == INVALID_HANDLE_VALUE) return Closed();
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return LastFailure("closing it lost data");
    return Status::Ok();
  }

 private:
  static Status Closed() {
    return Failed(std::errc::bad_file_descriptor, "closed");
  }

  HANDLE file_;
};

class WindowsFixedLengthFile : public FixedLengthFile {
 public:
  WindowsFixedLengthFile(HANDLE file, HANDLE mapping, char* data,
                         uint64_t length)
      : file_(file), mapping_(mapping), data_(data), length_(length) {}
  ~WindowsFixedLengthFile() override {
    UnmapViewOfFile(data_);
    CloseHandle(mapping_);
    CloseHandle(file_);
  }

  uint64_t Length() const override { return length_; }
  // Mapped: a copy, no system call; no other program can cut a file
  // while a view of it is mapped.
  Status Write(uint64_t offset, std::string_view bytes) override {
    std::memcpy(data_ + offset, bytes.data(), bytes.size());
    return Status::Ok();
  }
  Status Sync() override {
    if (!FlushViewOfFile(data_, 0) || !FlushFileBuffers(file_)) {
      return LastFailure("cannot make it durable");
    }
    return Status::Ok();
  }

 private:
  HANDLE file_;
  HANDLE mapping_;
  char* data_;
  uint64_t length_;
};

class WindowsFileLock : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE file) : file_(file) {}
  // The file is shared with no other opener while this handle is open.
  ~WindowsFileLock() override { CloseHandle(file_); }

 private:
  HANDLE file_;
};

class WindowsFileSystem : public FileSystem {
 public:
  Status Stat(const std::string& path, FileInfo* info) override {
    *info = FileInfo();
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool attributes =
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
    if (!attributes) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
          code == ERROR_INVALID_NAME) {
        // A device name (NUL, CON) has no attributes but opens.
        if (IsDevice(path)) info->kind = FileKind::kOther;
        return Status::Ok();
      }
      if (IsDevice(path)) {
        info->kind = FileKind::kOther;
        return Status::Ok();
      }
      return Status::SystemError(ErrorCode(code), "cannot look at it");
    }
    info->link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info->size =
        (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info->modifiedNs = UnixNanoseconds(data.ftLastWriteTime);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info->kind = FileKind::kDirectory;
    } else {
      // Attributes alone do not tell a device name from a file.
      info->kind = IsDevice(path) ? FileKind::kOther : FileKind::kRegular;
    }
    return Status::Ok();
  }

  // Asking for attributes only conflicts with no share mode, so a file
  // another opener keeps for itself is identified all the same.
  Status Identify(const std::string& path,
                  std::optional<FileId>* id) override {
    id->reset();
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                    kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return Status::Ok();
      }
      return Status::SystemError(ErrorCode(code), "cannot look at it");
    }
    BY_HANDLE_FILE_INFORMATION data;
    const bool known = GetFileInformationByHandle(file, &data) != 0;
    const Status failure =
        known ? Status::Ok() : LastFailure("cannot look at it");
    CloseHandle(file);
    if (!known) return failure;
    *id = IdOf(data);
    return Status::Ok();
  }

  Status MakeDirectory(const std::string& path) override {
    if (!CreateDirectoryA(path.c_str(), nullptr)) {
      return LastFailure("cannot create the directory");
    }
    return Status::Ok();
  }

  Status ListDirectory(const std::string& path,
                       std::vector<std::string>* names) override {
    names->clear();
    std::string pattern = path;
    if (!pattern.empty() && !IsPathSeparator(pattern.back())) {
      pattern.push_back('\\');
    }
    pattern.push_back('*');
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return Status::Ok();
      return LastFailure("cannot list the directory");
    }
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileA(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
      return Status::SystemError(ErrorCode(code), "cannot list the directory");
    }
    return Status::Ok();
  }

  Status OpenLineReader(const std::string& path,
                        std::unique_ptr<LineReader>* reader) override {
    reader->reset();
    HANDLE file;
    if (Status s = OpenRegularForReading(path, &file); !s.ok()) return s;
    FileInfo opened;
    if (!OpenFileInfo(file, &opened)) {
      const Status failure = LastFailure("cannot tell the size");
      CloseHandle(file);
      return failure;
    }
    *reader = std::make_unique<WindowsLineReader>(file, opened);
    return Status::Ok();
  }

  Status ReadFile(const std::string& path, uint64_t offset, size_t size,
                  std::string* contents) override {
    contents->clear();
    HANDLE file;
    if (Status s = OpenRegularForReading(path, &file); !s.ok()) return s;
    const Status read = ReadRange(file, offset, size, contents);
    CloseHandle(file);
    return read;
  }

  // Others may read the file while the tool appends to it (a user looking
  // into a country's file during a run), but not write to it, rename or
  // remove it. Readable, so the tool can look into what it appends to
  // through the same handle.
  Status OpenForAppend(const std::string& path,
                       std::unique_ptr<WritableFile>* file) override {
    file->reset();
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (Status s = OpenNoReparse(path, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ, &opened);
        !s.ok()) {
      return s;
    }
    if (GetFileType(opened) != FILE_TYPE_DISK) {
      CloseHandle(opened);
      return Failed(std::errc::invalid_argument, "cannot open");
    }
    *file = std::make_unique<WindowsWritableFile>(opened);
    return Status::Ok();
  }

  Status CreateFileBeside(const std::string& path,
                          std::unique_ptr<WritableFile>* file,
                          std::string* created) override {
    file->reset();
    std::string folder = ".";
    for (size_t i = path.size(); i > 0; --i) {
      if (IsPathSeparator(path[i - 1]) || path[i - 1] == ':') {
        folder = path.substr(0, i);
        break;
      }
    }
    if (folder.size() > MAX_PATH - 14) {
      return Failed(std::errc::filename_too_long, "cannot create a file");
    }
    char temp[MAX_PATH + 16];
    if (GetTempFileNameA(folder.c_str(), "vel", 0, temp) == 0) {
      return LastFailure("cannot create a file");
    }
    const HANDLE opened =
        CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      const Status failure = LastFailure("cannot create a file");
      DeleteFileA(temp);
      return failure;
    }
    *created = temp;
    *file = std::make_unique<WindowsWritableFile>(opened);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (!MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return LastFailure("cannot rename");
    }
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    if (!DeleteFileA(path.c_str())) return LastFailure("cannot remove");
    return Status::Ok();
  }

  // A rename with MOVEFILE_WRITE_THROUGH is durable when it returns, and
  // Windows has no way to sync a folder's names otherwise.
  Status SyncDirectory(const std::string&) override { return Status::Ok(); }

  Status OpenFixedLength(const std::string& path, uint64_t length,
                         std::unique_ptr<FixedLengthFile>* file) override {
    file->reset();
    if (length == 0) {
      return Failed(std::errc::invalid_argument, "cannot map an empty file");
    }
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (Status s = OpenNoReparse(path, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ, &opened);
        !s.ok()) {
      return s;
    }
    uint64_t size = 0;
    if (!SizeOf(opened, &size)) {
      const Status failure = LastFailure("cannot tell the size");
      CloseHandle(opened);
      return failure;
    }
    // A mapping longer than the file grows the file, its room allocated.
    const uint64_t mapped = size > length ? size : length;
    const HANDLE mapping = CreateFileMappingA(
        opened, nullptr, PAGE_READWRITE, static_cast<DWORD>(mapped >> 32),
        static_cast<DWORD>(mapped), nullptr);
    if (mapping == nullptr) {
      const Status failure = LastFailure("cannot reserve room on the disk");
      CloseHandle(opened);
      return failure;
    }
    void* data = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0,
                               static_cast<SIZE_T>(length));
    if (data == nullptr) {
      const Status failure = LastFailure("cannot map");
      CloseHandle(mapping);
      CloseHandle(opened);
      return failure;
    }
    *file = std::make_unique<WindowsFixedLengthFile>(
        opened, mapping, static_cast<char*>(data), length);
    return Status::Ok();
  }

  Status LockFile(const std::string& path,
                  std::unique_ptr<FileLock>* lock) override {
    lock->reset();
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (Status s =
            OpenNoReparse(path, GENERIC_READ | GENERIC_WRITE, 0, &opened);
        !s.ok()) {
      if (s.code() == std::errc::resource_unavailable_try_again) {
        return Failed(std::errc::resource_unavailable_try_again,
                      "cannot lock");
      }
      if (IsLinkRefused(s)) return s;
      return Status::SystemError(s.code(), "cannot lock");
    }
    *lock = std::make_unique<WindowsFileLock>(opened);
    return Status::Ok();
  }

 private:
  // Whether `path` opens as something other than a file on a disk: a
  // device (NUL, CON), a pipe or a console. Asking for attributes only is
  // refused by no share mode.
  static bool IsDevice(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                    kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool device = GetFileType(file) != FILE_TYPE_DISK;
    CloseHandle(file);
    return device;
  }
};

}  // namespace

FileSystem* RealFileSystem() {
  static WindowsFileSystem fs;
  return &fs;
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

size_t LongestFileName(const std::string& folder) {
  // A component of NTFS, FAT32 and exFAT has at most 255 characters; the
  // whole path, its ending NUL included, at most MAX_PATH.
  constexpr size_t kLongestComponent = 255;
  const size_t used = AbsolutePath(folder).size() + 1;
  const size_t left = used < MAX_PATH ? MAX_PATH - used : 0;
  return std::min(kLongestComponent, left);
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

}  // namespace velmora::platform
