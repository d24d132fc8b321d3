// What the file systems of both systems share: the whole-record append, the
// line feed count, the whole-file read and replacement over any
// FileSystem, and the plain functions over the real disk.

#include "platform/file_system.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velmora::platform {

namespace {

Status DiskFull(const std::string& message) {
  return Status::SystemError(std::make_error_code(std::errc::no_space_on_device),
                             message);
}

// The folder part of `path`, with its separator; "." when it has none.
std::string FolderOf(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return path.substr(0, i);
#ifdef _WIN32
    if (path[i - 1] == ':') return path.substr(0, i);
#endif
  }
  return ".";
}

}  // namespace

Status AppendRecord(WritableFile* file, std::string_view record,
                    std::string_view ending, Status* halfLeft) {
  if (halfLeft != nullptr) *halfLeft = Status::Ok();
  size_t written = 0;
  Status status = file->Append(record, ending, &written);
  const size_t total = record.size() + ending.size();
  if (status.ok() && written == total) return status;
  if (status.ok()) status = DiskFull("cannot write");
  // Take back the part that went in, so the file still ends on a whole
  // record: the append left the end just past it. If that fails too, the
  // caller is told: the file ends in half a record, which only the next
  // run's repair can take off.
  if (written > 0) {
    uint64_t end = 0;
    Status cut = file->Size(&end);
    if (cut.ok() && end < written) {
      cut = Status::SystemError(std::make_error_code(std::errc::io_error),
                                "cannot tell the size");
    }
    if (cut.ok()) cut = file->Truncate(end - written);
    if (!cut.ok() && halfLeft != nullptr) *halfLeft = cut;
  }
  return status;
}

Status CountLineFeeds(WritableFile* file, uint64_t begin, uint64_t end,
                      uint64_t* count, uint64_t* afterLast) {
  *count = 0;
  *afterLast = begin;
  std::vector<char> chunk(64 * 1024);
  uint64_t at = begin;
  while (at < end) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - at));
    size_t got = 0;
    if (Status s = file->ReadAt(at, want, chunk.data(), &got); !s.ok()) {
      return s;
    }
    if (got == 0) {
      return Status::SystemError(std::make_error_code(std::errc::io_error),
                                 "the file ends before the range");
    }
    for (size_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        ++*count;
        *afterLast = at + i + 1;
      }
    }
    at += got;
  }
  return Status::Ok();
}

Status ReadWholeFile(FileSystem* fs, const std::string& path,
                     std::string* contents) {
  Status status =
      fs->ReadFile(path, 0, std::numeric_limits<size_t>::max(), contents);
  if (!status.ok()) contents->clear();
  return status;
}

Status ReplaceFileContents(FileSystem* fs, const std::string& path,
                           const std::string& contents, Durability durability) {
  std::unique_ptr<WritableFile> file;
  std::string temp;
  if (Status s = fs->CreateFileBeside(path, &file, &temp); !s.ok()) return s;
  Status status;
  size_t done = 0;
  while (status.ok() && done < contents.size()) {
    size_t written = 0;
    status = file->Append(std::string_view(contents).substr(done),
                          std::string_view(), &written);
    done += written;
    if (status.ok() && written == 0) status = DiskFull("cannot write");
  }
  if (status.ok() && durability == Durability::kDurable) status = file->Sync();
  const Status closed = file->Close();
  if (status.ok()) status = closed;
  file.reset();
  if (status.ok()) status = fs->Rename(temp, path);
  if (!status.ok()) {
    (void)fs->RemoveFile(temp);
    return status;
  }
  // The new name must survive a power loss as well as the new contents.
  if (durability == Durability::kCached) return Status::Ok();
  return fs->SyncDirectory(FolderOf(path));
}

bool PathExists(const std::string& path) {
  FileInfo info;
  return RealFileSystem()->Stat(path, &info).ok() &&
         info.kind != FileKind::kNone;
}

bool IsDirectory(const std::string& path) {
  FileInfo info;
  return RealFileSystem()->Stat(path, &info).ok() &&
         info.kind == FileKind::kDirectory;
}

bool IsRegularFile(const std::string& path) {
  FileInfo info;
  return RealFileSystem()->Stat(path, &info).ok() &&
         info.kind == FileKind::kRegular;
}

bool FileSize(const std::string& path, uint64_t* size) {
  FileInfo info;
  if (!RealFileSystem()->Stat(path, &info).ok() ||
      info.kind == FileKind::kNone) {
    return false;
  }
  *size = info.size;
  return true;
}

bool CreateDirectoryLastLevel(const std::string& path, std::error_code* error) {
  const Status status = RealFileSystem()->MakeDirectory(path);
  if (!status.ok() && error != nullptr) *error = status.code();
  return status.ok();
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  return ReadWholeFile(RealFileSystem(), path, contents).ok();
}

std::unique_ptr<LineReader> OpenLineReader(const std::string& path,
                                           std::error_code* error) {
  std::unique_ptr<LineReader> reader;
  const Status status = RealFileSystem()->OpenLineReader(path, &reader);
  if (!status.ok() && error != nullptr) *error = status.code();
  return reader;
}

}  // namespace velmora::platform
