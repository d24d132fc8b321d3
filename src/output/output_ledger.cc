#include "output/output_ledger.h"

#include <algorithm>
#include <memory>

#include "output/fragments.h"

namespace velmora {

namespace {

// The failure of one step, with the system's reason.
Status Failure(const char* what, const Status& cause) {
  return Status::SystemError(cause.code(), what);
}

}  // namespace

Status OutputLedger::Append(const std::string& path, const std::string& record,
                            std::string_view ending, uint64_t* lost,
                            WriteAhead* ahead) {
  *lost = 0;
  std::unique_ptr<platform::WritableFile> file;
  if (Status s = fs_->OpenForAppend(path, &file); !s.ok()) {
    return Failure("cannot open", s);
  }
  uint64_t size = 0;
  // A file that cannot be sized is written all the same, just not checked,
  // unless its record must be journaled where it goes.
  const Status sizing = file->Size(&size);
  if (!sizing.ok() && ahead != nullptr) return Failure("cannot write", sizing);
  Entry* entry = nullptr;
  if (sizing.ok()) {
    const std::string key = platform::SameFileKey(path);
    auto found = files_.find(key);
    if (found == files_.end()) {
      if (Status s = SetAsideHalfRecord(path, &file, &size); !s.ok()) {
        return Failure("cannot write", s);
      }
      found = files_.emplace(key, Entry{size, size, 0, path}).first;
    } else {
      *lost = Reconcile(path, &found->second, file.get(), &size);
    }
    entry = &found->second;
  }
  if (ahead != nullptr) {
    if (Status s = ahead->BeforeAppend(path, size); !s.ok()) {
      return Failure("cannot write", s);
    }
  }
  Status status = platform::AppendRecord(file.get(), record, ending);
  const Status closed = file->Close();
  if (status.ok()) status = closed;
  if (!status.ok()) return Failure("cannot write", status);
  if (entry != nullptr) {
    entry->end = size + record.size() + ending.size();
    ++entry->records;
  }
  return Status::Ok();
}

Status OutputLedger::SetAsideHalfRecord(
    const std::string& path, std::unique_ptr<platform::WritableFile>* file,
    uint64_t* size) {
  if (*size == 0) return Status::Ok();
  uint64_t from = *size;
  if (Status s = FindFragment(file->get(), *size, &from); !s.ok()) return s;
  if (from == *size) return Status::Ok();
  // On Windows the file is the run's alone while open: let go of it for
  // the move, then take it again.
  file->reset();
  MovedFragment moved{path, *size - from, std::string()};
  if (Status s = MoveFragmentAside(fs_, path, from, &moved.movedTo); !s.ok()) {
    return s;
  }
  moved_.push_back(std::move(moved));
  if (Status s = fs_->OpenForAppend(path, file); !s.ok()) return s;
  return (*file)->Size(size);
}

std::vector<OutputLedger::MovedFragment> OutputLedger::TakeMovedFragments() {
  std::vector<MovedFragment> moved;
  moved.swap(moved_);
  return moved;
}

uint64_t OutputLedger::CheckAll() {
  uint64_t lost = 0;
  for (auto& [key, entry] : files_) {
    platform::FileInfo info;
    // Nothing there any more: everything the run wrote to it is gone.
    uint64_t size = fs_->Stat(entry.path, &info).ok() ? info.size : 0;
    lost += Reconcile(entry.path, &entry, nullptr, &size);
  }
  return lost;
}

uint64_t OutputLedger::Reconcile(const std::string& path, Entry* entry,
                                 platform::WritableFile* file, uint64_t* size) {
  if (*size >= entry->end) return 0;
  // The file is opened only when it must be looked into or cut.
  std::unique_ptr<platform::WritableFile> opened;
  const auto open = [&]() -> platform::WritableFile* {
    if (file == nullptr && !opened) {
      if (!fs_->OpenForAppend(path, &opened).ok()) opened.reset();
    }
    return file != nullptr ? file : opened.get();
  };
  // The run's records that still end in the file: the line feeds between
  // where they began and where the file ends now.
  uint64_t survivors = 0;
  uint64_t wholeEnd = std::min(*size, entry->base);
  if (*size > entry->base) {
    uint64_t count = 0;
    uint64_t afterLast = entry->base;
    platform::WritableFile* reading = open();
    if (reading != nullptr &&
        platform::CountLineFeeds(reading, entry->base, *size, &count,
                                 &afterLast)
            .ok()) {
      survivors = std::min(count, entry->records);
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
  const uint64_t lost = entry->records - survivors;
  entry->records = survivors;
  entry->base = std::min(entry->base, *size);
  entry->end = *size;
  return lost;
}

}  // namespace velmora
