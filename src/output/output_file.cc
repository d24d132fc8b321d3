#include "output/output_file.h"

#include <algorithm>
#include <memory>

#include "output/fragments.h"

namespace velmora {

namespace {

// The failure of one step, with the system's reason.
Status Failure(const char* what, const Status& cause) {
  return Status::SystemError(cause.code(), what);
}

// A file the run opens for the first time (or the first time since another
// took its place): its half record, if it ends in one, moved aside.
// `*size` is the file's size afterwards.
Status SetAsideHalfRecord(platform::FileSystem* fs, OutputFile* file,
                          uint64_t* size, std::vector<MovedFragment>* moved) {
  if (*size == 0) return Status::Ok();
  uint64_t from = *size;
  if (Status s = FindFragment(file->handle.get(), *size, &from); !s.ok()) {
    return s;
  }
  if (from == *size) return Status::Ok();
  // On Windows nobody else writes to a file while it is open: let go of it
  // for the move, then take it again.
  file->handle.reset();
  MovedFragment fragment{file->path, *size - from, std::string()};
  if (Status s = MoveFragmentAside(fs, file->path, from, &fragment.movedTo);
      !s.ok()) {
    return s;
  }
  moved->push_back(std::move(fragment));
  if (Status s = OpenOutputForAppend(fs, file->path, &file->handle); !s.ok()) {
    return s;
  }
  return file->handle->Size(size);
}

// The run lets go of `file`, which is no longer at its path: none of its
// records are there, and the next record starts on whatever the path holds
// then, which ends, as far as the run is concerned, where it ends now.
void Forget(platform::FileSystem* fs, OutputFile* file) {
  file->handle.reset();
  file->known = false;
  file->gone += file->records;
  file->records = 0;
  file->id.reset();
  platform::FileInfo info;
  const bool there = fs->Stat(file->path, &info).ok() &&
                     info.kind == platform::FileKind::kRegular;
  file->base = file->end = there ? info.size : 0;
  file->begin = file->base;
  file->hasBegin = true;
}

}  // namespace

Status OpenOutputForAppend(platform::FileSystem* fs, const std::string& path,
                           std::unique_ptr<platform::WritableFile>* file) {
  return fs->OpenForAppend(path, file);
}

Status OpenForRecords(platform::FileSystem* fs, OutputFile* file,
                      uint64_t* lost, std::vector<MovedFragment>* moved) {
  *lost = 0;
  file->handle.reset();
  std::unique_ptr<platform::WritableFile> handle;
  if (Status s = OpenOutputForAppend(fs, file->path, &handle); !s.ok()) {
    return Failure("cannot open", s);
  }
  uint64_t size = 0;
  if (Status s = handle->Size(&size); !s.ok()) {
    return Failure("cannot write", s);
  }
  platform::FileId id;
  const bool identified = handle->Id(&id).ok();
  file->handle = std::move(handle);
  uint64_t gone = 0;
  bool replaced = false;
  if (file->known && file->id && identified && id != *file->id) {
    // Another file has taken its place since the run closed it.
    gone = file->records;
    file->gone += gone;
    file->records = 0;
    file->known = false;
    replaced = true;
  }
  if (!file->known) {
    if (Status s = SetAsideHalfRecord(fs, file, &size, moved); !s.ok()) {
      file->handle.reset();
      return Failure("cannot write", s);
    }
    if (!file->handle->Id(&id).ok()) {
      file->id.reset();
    } else {
      file->id = id;
    }
    file->known = true;
    file->base = file->end = size;
    if (replaced || !file->hasBegin) {
      file->begin = size;
      file->hasBegin = true;
    }
  } else if (size < file->end) {
    gone += Reconcile(fs, file, &size);
  }
  *lost = gone;
  return Status::Ok();
}

uint64_t Reconcile(platform::FileSystem* fs, OutputFile* file, uint64_t* size) {
  if (*size >= file->end) return 0;
  // Opened only when it must be looked into or cut and is not open.
  std::unique_ptr<platform::WritableFile> opened;
  const auto open = [&]() -> platform::WritableFile* {
    if (file->handle) return file->handle.get();
    if (!opened && !OpenOutputForAppend(fs, file->path, &opened).ok()) {
      opened.reset();
    }
    return opened.get();
  };
  // The run's records that still end in the file: the line feeds between
  // where they began and where the file ends now.
  uint64_t survivors = 0;
  uint64_t wholeEnd = std::min(*size, file->base);
  if (*size > file->base) {
    uint64_t count = 0;
    uint64_t afterLast = file->base;
    platform::WritableFile* reading = open();
    if (reading != nullptr &&
        platform::CountLineFeeds(reading, file->base, *size, &count,
                                 &afterLast)
            .ok()) {
      survivors = std::min(count, file->records);
      wholeEnd = afterLast;
    } else {
      // Unreadable: none of them can be vouched for, and nothing is cut.
      wholeEnd = *size;
    }
  }
  if (wholeEnd < *size) {
    platform::WritableFile* cutting = open();
    if (cutting != nullptr && cutting->Truncate(wholeEnd).ok()) *size = wholeEnd;
  }
  const uint64_t lost = file->records - survivors;
  file->records = survivors;
  file->gone += lost;
  file->base = std::min(file->base, *size);
  file->begin = std::min(file->begin, *size);
  file->end = *size;
  return lost;
}

uint64_t CheckOutputFile(platform::FileSystem* fs, OutputFile* file) {
  if (!file->known) return 0;
  std::optional<platform::FileId> atPath;
  // What cannot be looked at is not counted as lost.
  if (!fs->Identify(file->path, &atPath).ok()) return 0;
  if (!atPath || (file->id && *atPath != *file->id)) {
    const uint64_t lost = file->records;
    Forget(fs, file);  // counts them gone
    return lost;
  }
  uint64_t size = 0;
  if (file->handle) {
    if (!file->handle->Size(&size).ok()) return 0;
  } else {
    platform::FileInfo info;
    if (!fs->Stat(file->path, &info).ok()) return 0;
    size = info.size;
  }
  return Reconcile(fs, file, &size);
}

}  // namespace velmora
