#include "output/fragments.h"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "output/output_file.h"

namespace velmora {

namespace {

constexpr char kFragmentSuffix[] = ".fragment";
// Fragments kept beside one file, ".fragment" to ".fragment-999"; past
// them the move fails rather than looking for a free name for ever.
constexpr int kMaxFragments = 999;

}  // namespace

Status FindFragment(platform::WritableFile* file, uint64_t size,
                    uint64_t* from) {
  *from = size;
  std::string chunk(64 * 1024, '\0');
  for (uint64_t end = size; end > 0;) {
    const uint64_t begin = end > chunk.size() ? end - chunk.size() : 0;
    size_t got = 0;
    if (Status s = file->ReadAt(begin, static_cast<size_t>(end - begin),
                                chunk.data(), &got);
        !s.ok()) {
      return s;
    }
    if (got != end - begin) {
      return Status::SystemError(std::make_error_code(std::errc::io_error),
                                 "cannot read");
    }
    for (size_t i = got; i > 0; --i) {
      if (chunk[i - 1] == '\n') {
        *from = begin + i;
        return Status::Ok();
      }
    }
    end = begin;
  }
  *from = 0;  // not one line feed: all of it is a fragment
  return Status::Ok();
}

Status MoveFragmentAside(platform::FileSystem* fs, const std::string& path,
                         uint64_t from, std::string* movedTo) {
  size_t slash = path.size();
  while (slash > 0 && !platform::IsPathSeparator(path[slash - 1])) --slash;
  const std::string folder = path.substr(0, slash);
  const std::string name = path.substr(slash);
  std::string target;
  for (int n = 1;; ++n) {
    if (n > kMaxFragments) {
      return Status::SystemError(std::make_error_code(std::errc::file_exists),
                                 "cannot set aside a fragment of");
    }
    target = name + kFragmentSuffix + (n == 1 ? "" : "-" + std::to_string(n));
    platform::FileInfo info;
    if (Status s = fs->Stat(folder + target, &info); !s.ok()) return s;
    // A link to nothing is taken too: the rename would replace it.
    if (info.kind == platform::FileKind::kNone && !info.link) break;
  }
  std::unique_ptr<platform::WritableFile> source;
  if (Status s = OpenOutputForAppend(fs, path, &source); !s.ok()) return s;
  uint64_t size = 0;
  if (Status s = source->Size(&size); !s.ok()) return s;
  // Copied into a file of its own and made durable before the original is
  // cut: a fragment is kept, never lost.
  std::unique_ptr<platform::WritableFile> copy;
  std::string temp;
  if (Status s = fs->CreateFileBeside(folder + target, &copy, &temp); !s.ok()) {
    return s;
  }
  Status status;
  std::string chunk(64 * 1024, '\0');
  for (uint64_t at = from; status.ok() && at < size;) {
    size_t got = 0;
    status = source->ReadAt(at, static_cast<size_t>(std::min<uint64_t>(
                                    chunk.size(), size - at)),
                            chunk.data(), &got);
    if (status.ok() && got == 0) break;
    if (status.ok()) {
      status = platform::AppendRecord(copy.get(), std::string_view(chunk).substr(0, got),
                                      std::string_view());
    }
    at += got;
  }
  if (status.ok()) status = copy->Sync();
  const Status closed = copy->Close();
  if (status.ok()) status = closed;
  if (status.ok()) status = fs->Rename(temp, folder + target);
  if (!status.ok()) {
    (void)fs->RemoveFile(temp);
    return status;
  }
  (void)fs->SyncDirectory(folder.empty() ? "." : folder);
  if (Status s = source->Truncate(from); !s.ok()) return s;
  *movedTo = target;
  return source->Close();
}

}  // namespace velmora
