// File-system operations the tool needs, standing where the Windows file
// API would. Every path is an 8-bit text; nothing here interprets it beyond
// handing it to the system.

#ifndef VELMORA_PLATFORM_FILE_SYSTEM_H_
#define VELMORA_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform {

// The character that separates directory levels in a path.
constexpr char kPathSeparator = '/';

// Whether anything (file, directory, device...) exists at `path`.
bool PathExists(const std::string& path);

// Whether `path` names a directory.
bool IsDirectory(const std::string& path);

// Creates the last level of `path`; its parent must exist. True when the
// directory was created.
bool CreateDirectoryLastLevel(const std::string& path);

// Reads the whole file into `*contents`, without translation and without
// keeping others from the file. False when it cannot be opened or read
// (a directory, for one).
bool ReadWholeFile(const std::string& path, std::string* contents);

// The outcome of appending one record to a file.
enum class AppendStatus {
  kOk,
  kOpenFailed,   // the file could not be opened or created
  kWriteFailed,  // opened, but the record could not be written whole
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

  // Whether reading stopped on an error rather than at the end.
  virtual bool Failed() const = 0;
};

// Opens `path` for reading lines; nullptr when it cannot be opened as a
// regular readable file.
std::unique_ptr<LineReader> OpenLineReader(const std::string& path);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILE_SYSTEM_H_
