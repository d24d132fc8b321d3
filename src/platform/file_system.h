// Files and folders: the FileSystem interface through which the engine and
// the window reach the disk, and the real one (file_system_posix.cc, and
// file_system_windows.cc on the Windows file API). Tests hand the engine
// and the window a FileSystem of their own that fails where they want it
// to (a full disk, a read-only folder, a process killed in mid-write).
//
// Every path is an 8-bit text; nothing here interprets it beyond handing it
// to the system. Expected failures come back as a Status whose code() is
// the system's reason: a full disk (or an exceeded quota) compares equal to
// std::errc::no_space_on_device on every system.
//
// Shared by both systems (file_system.cc): the record append that never
// leaves half a record, the whole-file replacement, and the plain
// functions for code that always works on the real disk.

#ifndef VELMORA_PLATFORM_FILE_SYSTEM_H_
#define VELMORA_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/status.h"

namespace velmora::platform {

// The character that separates directory levels in the paths the tool
// makes. Windows also takes '/' in a path it is given.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Whether `c` separates directory levels in a path given to the tool.
constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// A text that is the same for two paths the tool makes when they name the
// same file: the path itself, but on Windows, whose file names ignore the
// case of letters, with A to Z folded to a to z (the country names that
// differ only by case, which the table already counts as one row, name one
// file there).
inline std::string SameFileKey(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return path;
}

// `path` made absolute against the current directory; unchanged when it
// already is absolute or the current directory cannot be told. On Windows
// "C:\x" and "\\server\share\x" are absolute, and "C:x" and "\x" are
// completed from the drive's own current folder.
std::string AbsolutePath(const std::string& path);

// The full path of the running executable, or an empty text when the
// system cannot tell.
std::string ExecutablePath();

// The longest name, in bytes, that a file made in `folder` (a path ending
// in a separator) may have: what the folder's file system allows (255 on
// Linux's, NAME_MAX, when it cannot be asked); on Windows also no more
// than what MAX_PATH leaves beside the folder's path, since the ANSI file
// functions take no longer paths. Counted in bytes of the 8-bit text,
// which are never fewer than the UTF-16 units Windows counts.
size_t LongestFileName(const std::string& folder);

// What is at a path.
enum class FileKind {
  kNone,       // nothing
  kRegular,    // a file on a disk
  kDirectory,
  kOther,      // a device, FIFO or socket: may block a reader or never end
};

struct FileInfo {
  // What the path leads to: for a link, what the link points at (kNone when
  // nothing).
  FileKind kind = FileKind::kNone;
  // The path's last level is a symbolic link (on Windows, any reparse
  // point: a symbolic link or a junction).
  bool link = false;
  uint64_t size = 0;
  // The last modification, in nanoseconds since 1970-01-01 UTC.
  int64_t modifiedNs = 0;
};

// Which file a path or an open file is: the same for one file under any of
// its names, another for a file that has taken its place. POSIX: the device
// and the inode; Windows: the volume's serial number and the file index.
struct FileId {
  uint64_t device = 0;
  uint64_t index = 0;

  bool operator==(const FileId& other) const {
    return device == other.device && index == other.index;
  }
  bool operator!=(const FileId& other) const { return !(*this == other); }
};

// A file read front to back as lines, without keeping others from it.
//
// A line ends at a line feed, at a carriage return and a line feed, or at a
// carriage return alone (as some editors end lines); the ending is not part
// of the line. Reading stops at the file's length when it was opened: what
// another program adds later is not read. One thread at a time uses it.
class LineReader {
 public:
  // What ReadLine found.
  enum class Result {
    kLine,     // a line ended by a line break, in *line
    kUnended,  // the file's last line, which no line break ends, in *line
    kTooLong,  // a line longer than the most asked for: passed over to its
               // end without being kept, *line empty
    kEnd,      // no more lines: the end of the file, or a read error
               // (Failed() tells which)
  };

  virtual ~LineReader() = default;

  // The file's length and last modification (nanoseconds since
  // 1970-01-01 UTC) when it was opened.
  virtual uint64_t Length() const = 0;
  virtual int64_t ModifiedNs() const = 0;

  // Bytes consumed so far.
  virtual uint64_t Position() const = 0;

  // Reads the next line into `*line`, unless it is longer than `maxLength`
  // bytes: such a line is passed over, and never held in memory whole.
  virtual Result ReadLine(size_t maxLength, std::string* line) = 0;

  // Up to `size` bytes from the position on (fewer at the end of the file
  // or after a read error), without consuming them; `size` at most 64 KB.
  virtual std::string Peek(size_t size) = 0;

  // Whether reading stopped on an error rather than at the end. A file that
  // ends before Length() (another program cut it short) counts as an error:
  // lines it held were never read.
  virtual bool Failed() const = 0;

  // The file's size and last modification now, asked of the open file, so
  // that a file renamed or removed meanwhile is still the one read.
  virtual Status StatNow(FileInfo* info) = 0;

  // Which file is open, whatever has become of its name since: what tells
  // one list from another, under any of its names.
  virtual Status Id(FileId* id) = 0;

  // Up to `size` bytes at `offset` into `*bytes` (fewer at the end of the
  // file), read from the open file without moving the position lines are
  // read from, and as far as the system allows without leaving them in its
  // cache (as ReadFile).
  virtual Status ReadAt(uint64_t offset, size_t size, std::string* bytes) = 0;
};

// Whether `status` is an open refused because the path's last level is a
// link: the opens that write (OpenForAppend, OpenFixedLength, LockFile) never
// follow one.
inline bool IsLinkRefused(const Status& status) {
  return !status.ok() &&
         status.code() == std::errc::too_many_symbolic_link_levels;
}

// A file opened for writing at its end (created when missing, never
// truncated by the opening), closed when destroyed. On Windows others (this
// process included) may open it meanwhile for reading only: not to write,
// rename or remove it.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // The file's size now.
  virtual Status Size(uint64_t* size) = 0;
  // Which file is open, whatever has become of its name since.
  virtual Status Id(FileId* id) = 0;
  // Writes `first`, then `second`, at the end of the file in one write,
  // without copying them into one buffer first (a record may be a line of
  // any length). `*written` gets how many bytes reached the file, on
  // failure too; fewer than asked without a failure is a write cut short,
  // as on a disk that has just filled up.
  virtual Status Append(std::string_view first, std::string_view second,
                        size_t* written) = 0;
  // Cuts the file to `size` bytes.
  virtual Status Truncate(uint64_t size) = 0;
  // Reads up to `size` bytes at `offset` into `buffer`; `*got` is 0 past
  // the end.
  virtual Status ReadAt(uint64_t offset, size_t size, char* buffer,
                        size_t* got) = 0;
  // Makes what was written durable: on the disk, not only in the system's
  // cache, so that it survives a power loss.
  virtual Status Sync() = 0;
  // Closes the file; a failure says that written data may have been lost.
  // Every other call fails afterwards.
  virtual Status Close() = 0;
};

// A file of fixed length, its room reserved on the disk when it is opened
// so that writing into it never meets a full disk, written at offsets
// within it. A write is in the system's cache when it returns, so a
// process killed a moment later leaves it in the file. Another program
// that cuts the file short meanwhile costs a write at most a failure,
// never the process (a write through memory past the end of a mapped file
// would kill it): on POSIX systems each write is a system call; on Windows
// the file is mapped, which no other program can cut while it is.
class FixedLengthFile {
 public:
  virtual ~FixedLengthFile() = default;

  virtual uint64_t Length() const = 0;
  // Writes `bytes` at `offset`; the range must lie within Length().
  virtual Status Write(uint64_t offset, std::string_view bytes) = 0;
  // Makes what was written durable.
  virtual Status Sync() = 0;
};

// A lock held on a file for as long as the object lives. The system lets
// it go when the process ends, however it ends.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What is at `path`, and whether its last level is a link. Nothing there
  // is not a failure: `info->kind` is kNone then.
  virtual Status Stat(const std::string& path, FileInfo* info) = 0;
  // Which file is at `path` now; nothing there is not a failure: `*id` is
  // empty then.
  virtual Status Identify(const std::string& path,
                          std::optional<FileId>* id) = 0;
  // Creates the last level of `path`; its parent must exist.
  virtual Status MakeDirectory(const std::string& path) = 0;
  // The names in the directory `path`, without "." and "..", unsorted.
  virtual Status ListDirectory(const std::string& path,
                               std::vector<std::string>* names) = 0;
  // Opens `path` for reading lines; only a regular file, and the open
  // never blocks, even on a FIFO.
  virtual Status OpenLineReader(const std::string& path,
                                std::unique_ptr<LineReader>* reader) = 0;
  // Reads up to `size` bytes at `offset` of the regular file `path`
  // (fewer at its end), without keeping others from the file, and as far as
  // the system allows without leaving what it read in its cache: a look
  // beside the file's real use changes nothing of that use.
  virtual Status ReadFile(const std::string& path, uint64_t offset,
                          size_t size, std::string* contents) = 0;
  // The opens that write (the next one, OpenFixedLength and LockFile) never
  // follow a link at the path's last level (on Windows, a reparse point):
  // such a path is refused (IsLinkRefused), and a missing file is created
  // exclusively, so a link planted meanwhile is refused too. What they
  // write is output and journals, which another user's link must never
  // send elsewhere.
  //
  // Opens `path` for appending.
  virtual Status OpenForAppend(const std::string& path,
                               std::unique_ptr<WritableFile>* file) = 0;
  // Creates a new, empty file of a name no other file has, in the folder
  // of `path` (beside it), with the permissions of the file at `path` when
  // there is one; `*created` gets its path.
  virtual Status CreateFileBeside(const std::string& path,
                                  std::unique_ptr<WritableFile>* file,
                                  std::string* created) = 0;
  // Gives the file at `from` the name `to`, in one step, replacing a file
  // of that name.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status RemoveFile(const std::string& path) = 0;
  // Makes the names in the directory durable (a file created, renamed or
  // removed in it), where the system needs telling.
  virtual Status SyncDirectory(const std::string& path) = 0;
  // Opens `path` as a FixedLengthFile of `length` bytes, created when
  // missing (then full of zeros) and grown to `length` when shorter.
  virtual Status OpenFixedLength(const std::string& path, uint64_t length,
                                 std::unique_ptr<FixedLengthFile>* file) = 0;
  // Locks the file at `path` (created when missing) for this holder alone;
  // a lock another holder has, in this process or another, is refused at
  // once with std::errc::resource_unavailable_try_again.
  virtual Status LockFile(const std::string& path,
                          std::unique_ptr<FileLock>* lock) = 0;
};

// The real disk. It keeps no state: every process has one.
FileSystem* RealFileSystem();

// Appends `record` and `ending` to `file` in one write, whole or not at
// all: a write cut short (a full disk) is cut back, so the file never ends
// in half a record. A short write without a reason from the system fails
// as no_space_on_device (the next write would say so). When the part that
// went in cannot be taken back (the file's size cannot be told, or the cut
// fails), `*halfLeft` (when given) gets why: the file then ends in half a
// record. It is ok otherwise.
Status AppendRecord(WritableFile* file, std::string_view record,
                    std::string_view ending, Status* halfLeft = nullptr);

// Counts the line feeds among bytes [begin, end) of `file`, and gives the
// offset just past the last of them (`begin` when there is none). Fails
// when the file cannot be read over that whole range.
Status CountLineFeeds(WritableFile* file, uint64_t begin, uint64_t end,
                      uint64_t* count, uint64_t* afterLast);

// The whole regular file at `path`, without translation.
Status ReadWholeFile(FileSystem* fs, const std::string& path,
                     std::string* contents);

// How far a replacement waits for the disk.
enum class Durability {
  // The new file and its name are on the disk when the call returns: a
  // power loss leaves the old file or the new one.
  kDurable,
  // In the system's cache only: a process that dies leaves the old file
  // or the new one, a power loss may leave neither.
  kCached,
};

// Replaces the file at `path` with one holding `contents`: written to a new
// file beside it, then renamed over it in one step (made durable first and
// after, unless `durability` says otherwise), so that a failed write never
// leaves half a file. On failure the file is unchanged and nothing is left
// beside it.
Status ReplaceFileContents(FileSystem* fs, const std::string& path,
                           const std::string& contents,
                           Durability durability = Durability::kDurable);

// The same on the real disk, for code that never works on another: whether
// anything (file, directory, device...) exists at `path`; whether it is a
// directory; a regular file (not a folder, a device, a FIFO or a socket);
// its size (false when nothing is there).
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool FileSize(const std::string& path, uint64_t* size);

// Creates the last level of `path`; its parent must exist. True when the
// directory was created; otherwise `*error` (when given) says why.
bool CreateDirectoryLastLevel(const std::string& path,
                              std::error_code* error = nullptr);

// Reads the whole file into `*contents`. False when it cannot be opened or
// read, or is not a regular file (a folder, a FIFO that would block, a
// device).
bool ReadWholeFile(const std::string& path, std::string* contents);

// Opens `path` for reading lines; nullptr when it cannot be opened or is not
// a regular file, and then `*error` (when given) says why.
std::unique_ptr<LineReader> OpenLineReader(const std::string& path,
                                           std::error_code* error = nullptr);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILE_SYSTEM_H_
