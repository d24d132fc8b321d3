// Whether a folder takes files, and making a folder with every level above
// it: the same on both systems, over any FileSystem.

#include "platform/user_folders.h"

#include <string>
#include <system_error>

namespace velmora::platform {

Status CanCreateFilesIn(FileSystem* fs, const std::string& directory) {
  std::string probe = directory;
  if (!probe.empty() && !IsPathSeparator(probe.back())) {
    probe.push_back(kPathSeparator);
  }
  probe += ".velmora-write-probe";
  std::unique_ptr<WritableFile> file;
  std::string created;
  if (Status s = fs->CreateFileBeside(probe, &file, &created); !s.ok()) {
    return s;
  }
  (void)file->Close();
  // The answer is known; a probe that cannot be removed again is a leftover
  // of no consequence to it.
  (void)fs->RemoveFile(created);
  return Status::Ok();
}

Status CreateDirectoryTree(FileSystem* fs, const std::string& path) {
  const auto notThere = [](std::errc reason) {
    return Status::SystemError(std::make_error_code(reason),
                               "cannot create the directory");
  };
  if (path.empty()) return notThere(std::errc::no_such_file_or_directory);
  // Every level below the root is made in turn; the root itself ("/", a
  // drive "C:\", a share "\\server\share\") is never created.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    const std::string level = path.substr(0, i);
    if (IsPathSeparator(level.back()) || level.back() == ':') continue;
    FileInfo info;
    if (fs->Stat(level, &info).ok() && info.kind == FileKind::kDirectory) {
      continue;
    }
    const Status made = fs->MakeDirectory(level);
    if (made.ok() || made.code() == std::errc::file_exists) continue;
#ifdef _WIN32
    // A share's own levels cannot be made; going on lets the deeper ones
    // tell.
    if (level.rfind("\\\\", 0) == 0) continue;
#endif
    return made;
  }
  FileInfo info;
  if (fs->Stat(path, &info).ok() && info.kind == FileKind::kDirectory) {
    return Status::Ok();
  }
  return notThere(std::errc::not_a_directory);
}

}  // namespace velmora::platform
