// File-system operations the tool needs: file_system_posix.cc and
// file_system_windows.cc (the Windows file API). Every path is an 8-bit
// text; nothing here interprets it beyond handing it to the system.

#ifndef VELMORA_PLATFORM_FILE_SYSTEM_H_
#define VELMORA_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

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

// `path` made absolute against the current directory; unchanged when it
// already is absolute or the current directory cannot be told. On Windows
// "C:\x" and "\\server\share\x" are absolute, and "C:x" and "\x" are
// completed from the drive's own current folder.
std::string AbsolutePath(const std::string& path);

// Whether anything (file, directory, device...) exists at `path`.
bool PathExists(const std::string& path);

// Whether `path` names a directory.
bool IsDirectory(const std::string& path);

// Whether `path` names a regular file: not a folder, a device, a FIFO or a
// socket, any of which can block a reader or never end.
bool IsRegularFile(const std::string& path);

// The size in bytes of what is at `path`; false when nothing is there.
bool FileSize(const std::string& path, uint64_t* size);

// Creates the last level of `path`; its parent must exist. True when the
// directory was created; otherwise `*error` (when given) says why.
bool CreateDirectoryLastLevel(const std::string& path,
                              std::error_code* error = nullptr);

// Reads the whole file into `*contents`, without translation and without
// keeping others from the file. False when it cannot be opened or read, or
// is not a regular file (a folder, a FIFO that would block, a device).
bool ReadWholeFile(const std::string& path, std::string* contents);

// Replaces the file at `path` with one holding `contents`: written to a new
// file beside it, then moved over it in one step, so that a failed write
// never leaves half a file. On failure the file is unchanged, and `*error`
// (when given) says why.
bool ReplaceFileContents(const std::string& path, const std::string& contents,
                         std::error_code* error = nullptr);

// Counts the line feeds among bytes [begin, end) of the file at `path`, and
// gives the offset just past the last of them (`begin` when there is none).
// False when the file cannot be read over that whole range.
bool CountLineFeeds(const std::string& path, uint64_t begin, uint64_t end,
                    uint64_t* count, uint64_t* afterLast);

// The outcome of appending one record to a file.
enum class AppendStatus {
  kOk,
  kOpenFailed,   // the file could not be opened or created
  kWriteFailed,  // opened, but the record could not be written whole
};

// One file opened for appending, created when missing and never truncated,
// closed when destroyed: for a caller that looks at the file before it
// writes to it.
class AppendFile {
 public:
  explicit AppendFile(const std::string& path);
  ~AppendFile();

  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool IsOpen() const { return handle_ != kNoHandle; }
  // The file's size now; false when it cannot be told.
  bool Size(uint64_t* size) const;
  // Cuts the file to `size` bytes.
  bool CutTo(uint64_t size);
  // As the free CountLineFeeds, for this file while it is held open (on
  // Windows nobody else, this process included, may open it meanwhile).
  bool CountLineFeeds(uint64_t begin, uint64_t end, uint64_t* count,
                      uint64_t* afterLast) const;
  // Writes `record` and `ending` at the end of the file in a single write.
  // A write cut short is undone, so the file never ends in half a record.
  AppendStatus Append(std::string_view record, std::string_view ending);
  // Closes the file; kWriteFailed when closing reports that written data
  // was lost.
  AppendStatus Close();

  // The system's reason for the last open, Append or Close that failed.
  std::error_code error() const { return error_; }

 private:
  std::string path_;
  // A file descriptor, or a Windows HANDLE.
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
  std::error_code error_;
};

// Opens `path` for appending (created when missing, never truncated), writes
// `data` in a single write and closes it. A write cut short is undone, so a
// file never ends in half a record.
AppendStatus AppendToFile(const std::string& path, const std::string& data);

// As AppendToFile, for a record and its line ending: both go out in one
// write, without first copying them into one buffer (a record may be a
// line of any length).
AppendStatus AppendRecord(const std::string& path, std::string_view record,
                          std::string_view ending);

// The full path of the running executable, or an empty text when the
// system cannot tell.
std::string ExecutablePath();

// A file read front to back as lines, without keeping others from it.
class LineReader {
 public:
  virtual ~LineReader() = default;

  // The file's length when it was opened.
  virtual uint64_t Length() const = 0;

  // Bytes consumed so far.
  virtual uint64_t Position() const = 0;

  // Reads the next line into `*line` without its line feed (a carriage
  // return before the line feed stays in the line). False at the end of the
  // file or on a read error; Failed() tells which.
  virtual bool ReadLine(std::string* line) = 0;

  // Whether reading stopped on an error rather than at the end. A file that
  // ends before Length() (another program cut it short) counts as an error:
  // lines it held were never read.
  virtual bool Failed() const = 0;
};

// Opens `path` for reading lines; nullptr when it cannot be opened or is not
// a regular file, and then `*error` (when given) says why. Opening never
// blocks, even on a FIFO.
std::unique_ptr<LineReader> OpenLineReader(const std::string& path,
                                           std::error_code* error = nullptr);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILE_SYSTEM_H_
