#include "engine/mail_list.h"

#include <memory>

#include "base/text.h"

namespace velmora {

std::string MailListProblem(platform::FileSystem* fs, const std::string& path,
                            const std::error_code& openError) {
  const std::string file = "The mail list file \"" + path + "\"";
  platform::FileInfo info;
  if (!fs->Stat(path, &info).ok() || info.kind == platform::FileKind::kNone) {
    return file + " does not exist!";
  }
  if (info.kind == platform::FileKind::kDirectory) {
    return file + " is a folder, not a file!";
  }
  if (info.kind == platform::FileKind::kOther) {
    return file + " is not a regular file (a device, FIFO or socket)!";
  }
  const std::string reason =
      openError ? openError.message() : std::string("unknown error");
  return file + " cannot be read: " + reason + "!";
}

Status CountListLines(platform::FileSystem* fs, const std::string& path,
                      uint64_t* lines) {
  *lines = 0;
  std::unique_ptr<platform::LineReader> reader;
  if (Status s = fs->OpenLineReader(path, &reader); !s.ok()) return s;
  std::string line;
  while (reader->ReadLine(&line) && !reader->Failed()) {
    TrimInPlace(&line);
    if (!line.empty()) ++*lines;
  }
  if (reader->Failed()) {
    return Status::SystemError(std::make_error_code(std::errc::io_error),
                               "cannot read");
  }
  return Status::Ok();
}

}  // namespace velmora
