/*
 * Wraps a real file system and forwards calls to it, except where a fault set beforehand makes the
 * call fail, shortens it or drops it. Changes pass through AdmitChange and written bytes through
 * Admit; both decide under `mutex_`, and the call to the base follows after the lock is released.
 * Once the crash point is reached the disk is frozen: gated changes report success but no longer
 * reach the base, as if the process ran on over a dead disk. The file objects handed out keep a
 * pointer back to ask for admission and note opens and syncs, so the FaultyFileSystem must outlive
 * them.
 */
#include "platform/faulty_file_system.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace velmora::testing {

namespace {

Status Failure(std::errc reason, const std::string& message) {
  return Status::SystemError(std::make_error_code(reason), message);
}

// What the real disk says of an open that would follow a link.
Status LinkRefusal() {
  return Failure(std::errc::too_many_symbolic_link_levels, "cannot open");
}

// Compares plain characters, not path components: the prefix "logs" also matches "logs2/a", and an
// empty prefix matches every path. A path shorter than the prefix never matches.
bool Begins(const std::string& path, const std::string& prefix) {
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// A file open for writing. `base_` is null for a file that the frozen disk
// never got.
class FaultyFileSystem::File : public platform::WritableFile {
 public:
  File(FaultyFileSystem* fs, std::string path,
       std::unique_ptr<platform::WritableFile> base)
      : fs_(fs), path_(std::move(path)), base_(std::move(base)) {
    // Takes `mutex_` in the file system, so a File must not be constructed or destroyed while that
    // mutex is held.
    fs_->NoteOpen(path_, 1);
  }
  ~File() override {
    if (open_) fs_->NoteOpen(path_, -1);
  }

  Status Size(uint64_t* size) override {
    if (!base_) {
      *size = 0;
      return Status::Ok();
    }
    return base_->Size(size);
  }

  Status Id(platform::FileId* id) override {
    if (!base_) {
      return Failure(std::errc::bad_file_descriptor, "never made");
    }
    return base_->Id(id);
  }

  // Writes `first` and then `second` as one run of bytes. A short write is no error: the status is
  // Ok and `*written` is below the total, so the caller has to compare the two and append the
  // rest.
  Status Append(std::string_view first, std::string_view second,
                size_t* written) override {
    *written = 0;
    const size_t total = first.size() + second.size();
    if (Status broken = fs_->AppendBreak(path_); !broken.ok()) {
      // Half the bytes go in, then the write fails.
      size_t half = total / 2;
      size_t admitted = 0;
      bool frozen = false;
      // The half still goes through Admit, so it counts toward the fill and crash points, and a
      // refusal or a full disk is reported in place of the broken append. With 9 bytes in total,
      // at most 4 go in.
      if (Status s = fs_->Admit(path_, half, false, &admitted, &frozen);
          !s.ok()) {
        return s;
      }
      if (admitted > 0 && base_) {
        const std::string_view head =
            first.substr(0, std::min(admitted, first.size()));
        const std::string_view tail =
            admitted > first.size() ? second.substr(0, admitted - first.size())
                                    : std::string_view();
        (void)base_->Append(head, tail, written);
      }
      return broken;
    }
    size_t admitted = 0;
    bool frozen = false;
    if (Status s = fs_->Admit(path_, total, false, &admitted, &frozen);
        !s.ok()) {
      return s;
    }
    size_t done = 0;
    if (admitted > 0 && base_) {
      // The admitted bytes are split over the two views. With `first` of 6 bytes, `second` of 4
      // and 8 admitted, `head` is all 6 and `tail` the first 2. With 5 admitted, `head` is 5 bytes
      // and `tail` is empty.
      const std::string_view head = first.substr(0, admitted);
      const std::string_view tail =
          admitted > first.size() ? second.substr(0, admitted - first.size())
                                  : std::string_view();
      Status s = base_->Append(head, tail, &done);
      if (!s.ok()) {
        *written = done;
        return s;
      }
    }
    // A frozen disk: the process believes the whole write went in.
    *written = frozen ? total : done;
    return Status::Ok();
  }

  // A frozen disk is looked at last, yet neither check before it fails then: AdmitChange and
  // CutRefusal both return Ok once crashed, so the cut seems to succeed.
  Status Truncate(uint64_t size) override {
    bool frozen = false;
    if (Status s = fs_->AdmitChange(path_, false, &frozen); !s.ok()) return s;
    if (Status s = fs_->CutRefusal(path_); !s.ok()) return s;
    if (frozen || !base_) return Status::Ok();
    return base_->Truncate(size);
  }

  // Read limits are not applied here; they act only in Reader and in FaultyFileSystem::ReadFile.
  Status ReadAt(uint64_t offset, size_t size, char* buffer,
                size_t* got) override {
    *got = 0;
    if (!base_) return Status::Ok();
    return base_->ReadAt(offset, size, buffer, got);
  }

  // The sync is noted before it is tried, so `synced()` lists the path even when the base then
  // fails.
  Status Sync() override {
    fs_->NoteSync(path_);
    return base_ ? base_->Sync() : Status::Ok();
  }

  // `open_` makes the count drop once per file, whether it is closed first or only destroyed.
  Status Close() override {
    if (open_) fs_->NoteOpen(path_, -1);
    open_ = false;
    return base_ ? base_->Close() : Status::Ok();
  }

 private:
  FaultyFileSystem* const fs_;
  const std::string path_;
  std::unique_ptr<platform::WritableFile> base_;
  bool open_ = true;
};

// A file of fixed length (a journal's log): the disk gets only what the
// faults let through. `base_` is null for a file that the frozen disk
// never got.
class FaultyFileSystem::FixedLength : public platform::FixedLengthFile {
 public:
  FixedLength(FaultyFileSystem* fs, std::string path,
              std::unique_ptr<platform::FixedLengthFile> base, uint64_t length)
      : fs_(fs), path_(std::move(path)), base_(std::move(base)),
        length_(length) {}

  uint64_t Length() const override { return length_; }

  // Bytes past the crash point are dropped and the write still returns Ok. Admit's status can be
  // ignored because with `reserved` true it skips each check that could fail.
  Status Write(uint64_t offset, std::string_view bytes) override {
    size_t admitted = 0;
    bool frozen = false;
    // The room is reserved: only the freeze stops these writes.
    (void)fs_->Admit(path_, bytes.size(), true, &admitted, &frozen);
    if (admitted > 0 && base_) {
      return base_->Write(offset, bytes.substr(0, admitted));
    }
    return Status::Ok();
  }

  Status Sync() override {
    fs_->NoteSync(path_);
    return base_ ? base_->Sync() : Status::Ok();
  }

 private:
  FaultyFileSystem* const fs_;
  const std::string path_;
  std::unique_ptr<platform::FixedLengthFile> base_;
  // Kept here rather than asked of `base_`, which may be null.
  const uint64_t length_;
};

// A line reader that fails once it would hand out a line ending past the
// bad byte.
class FaultyFileSystem::Reader : public platform::LineReader {
 public:
  Reader(std::unique_ptr<platform::LineReader> base, uint64_t badByte)
      : base_(std::move(base)), badByte_(badByte) {}

  uint64_t Length() const override { return base_->Length(); }
  int64_t ModifiedNs() const override { return base_->ModifiedNs(); }
  // The base may already have read beyond the bad byte when ReadLine fails, so the position is
  // capped to never show more than was readable.
  uint64_t Position() const override {
    return std::min(base_->Position(), badByte_);
  }
  // The base reads the line first, and its end position is then checked. A line ending exactly at
  // the bad byte is still handed out: with lines ending at 5 and 12 and `badByte_` 5, the first is
  // returned and the second fails. The failure shows as kEnd, so callers tell it from a real end
  // of file through Failed(). It is permanent: later calls no longer touch the base.
  Result ReadLine(size_t maxLength, std::string* line) override {
    if (failed_) return Result::kEnd;
    const Result result = base_->ReadLine(maxLength, line);
    if (result != Result::kEnd && base_->Position() > badByte_) {
      failed_ = true;
      line->clear();
      return Result::kEnd;
    }
    return result;
  }
  std::string Peek(size_t size) override {
    std::string head = base_->Peek(size);
    const uint64_t position = base_->Position();
    // This check also keeps the unsigned subtraction below from wrapping. With `badByte_` 10 and
    // position 7, a peek of 8 bytes is cut to 3. Peeking up to the bad byte does not set
    // `failed_`.
    if (position >= badByte_) return std::string();
    if (head.size() > badByte_ - position) head.resize(badByte_ - position);
    return head;
  }
  bool Failed() const override { return failed_ || base_->Failed(); }
  Status StatNow(platform::FileInfo* info) override {
    return base_->StatNow(info);
  }
  Status Id(platform::FileId* id) override { return base_->Id(id); }
  Status ReadAt(uint64_t offset, size_t size, std::string* bytes) override {
    if (Status s = base_->ReadAt(offset, size, bytes); !s.ok()) return s;
    // The range is judged by the bytes really read, not by `size`, so a request that runs past the
    // end of a short file can still succeed. On failure nothing is handed out, not even the good
    // bytes before the limit.
    if (offset + bytes->size() > badByte_) {
      bytes->clear();
      return Failure(std::errc::io_error, "cannot read");
    }
    return Status::Ok();
  }

 private:
  std::unique_ptr<platform::LineReader> base_;
  const uint64_t badByte_;
  bool failed_ = false;
};

FaultyFileSystem::FaultyFileSystem(platform::FileSystem* base) : base_(base) {}

// The room is counted from now: with `used_` at 300, FillAfter(50) sets the limit at 300 + 50 =
// 350. Admit keeps adding to `used_` even when no limit is set.
void FaultyFileSystem::FillAfter(uint64_t bytes) {
  MutexLock lock(&mutex_);
  filling_ = true;
  fillAt_ = used_ + bytes;
}

void FaultyFileSystem::FreeSpace() {
  MutexLock lock(&mutex_);
  filling_ = false;
}

void FaultyFileSystem::CutShortWrites(int count) {
  MutexLock lock(&mutex_);
  shortWrites_ = count;
}

// Covers what passes through Admit without a reservation or through AdmitChange: appends, cuts,
// renames, removals, and making files and directories. Reads, Stat, syncs and locks are not
// affected.
void FaultyFileSystem::Refuse(const std::string& prefix, std::errc reason) {
  MutexLock lock(&mutex_);
  refused_[prefix] = reason;
}

// Lifts only the faults set by Refuse; refused opens, broken appends and refused cuts stay in
// force.
void FaultyFileSystem::StopRefusing() {
  MutexLock lock(&mutex_);
  refused_.clear();
}

// `count` is how many opens fail before the fault is used up; a negative count never runs out.
// Only OpenForAppend consults these faults.
void FaultyFileSystem::RefuseOpens(const std::string& prefix, std::errc reason,
                                   int count) {
  MutexLock lock(&mutex_);
  refusedOpens_[prefix] = OpenFault{reason, count};
}

void FaultyFileSystem::BreakAppends(const std::string& prefix,
                                    std::errc reason) {
  MutexLock lock(&mutex_);
  brokenAppends_[prefix] = reason;
}

void FaultyFileSystem::RefuseCuts(const std::string& prefix, std::errc reason) {
  MutexLock lock(&mutex_);
  refusedCuts_[prefix] = reason;
}

// Sums the counts kept by File objects. Line readers and files of fixed length are not counted.
int FaultyFileSystem::OpenFiles(const std::string& prefix) const {
  MutexLock lock(&mutex_);
  int open = 0;
  for (const auto& [path, count] : openFiles_) {
    if (Begins(path, prefix)) open += count;
  }
  return open;
}

void FaultyFileSystem::NoteOpen(const std::string& path, int change) {
  MutexLock lock(&mutex_);
  openFiles_[path] += change;
}

// Uses up one refusal per call, so it must be called once per open. A prefix whose count is down
// to 0 is passed over, and a later matching prefix can still refuse.
Status FaultyFileSystem::OpenRefusal(const std::string& path) {
  MutexLock lock(&mutex_);
  for (auto& [prefix, fault] : refusedOpens_) {
    if (!Begins(path, prefix) || fault.count == 0) continue;
    if (fault.count > 0) --fault.count;
    return Failure(fault.reason, "cannot open");
  }
  return Status::Ok();
}

// The map is walked in sorted order and the first match decides, so a shorter prefix wins over a
// longer one that extends it: "dir" is found before "dir/sub".
Status FaultyFileSystem::Matching(const std::map<std::string, std::errc>& faults,
                                  const std::string& path) {
  for (const auto& [prefix, reason] : faults) {
    if (Begins(path, prefix)) return Failure(reason, "refused");
  }
  return Status::Ok();
}

Status FaultyFileSystem::AppendBreak(const std::string& path) const {
  MutexLock lock(&mutex_);
  // After the crash the process must see success, so the fault no longer applies.
  if (crashed_) return Status::Ok();
  return Matching(brokenAppends_, path);
}

Status FaultyFileSystem::CutRefusal(const std::string& path) const {
  MutexLock lock(&mutex_);
  if (crashed_) return Status::Ok();
  return Matching(refusedCuts_, path);
}

void FaultyFileSystem::FailReadsAt(const std::string& prefix, uint64_t offset) {
  MutexLock lock(&mutex_);
  readLimits_[prefix] = offset;
}

void FaultyFileSystem::PretendLink(const std::string& path) {
  MutexLock lock(&mutex_);
  links_.push_back(path);
}

// Trailing separators are ignored on both sides, so "data/" matches a link set as "data". The loop
// stops at one character to leave a root such as "/" intact.
bool FaultyFileSystem::Pretended(const std::string& path) const {
  const auto bare = [](std::string p) {
    while (p.size() > 1 && platform::IsPathSeparator(p.back())) p.pop_back();
    return p;
  };
  MutexLock lock(&mutex_);
  for (const std::string& link : links_) {
    if (bare(link) == bare(path)) return true;
  }
  return false;
}

void FaultyFileSystem::CrashAfter(uint64_t bytes) {
  MutexLock lock(&mutex_);
  crashing_ = true;
  crashAt_ = written_ + bytes;
  // Admit freezes the disk only when a write reaches the crash point. With no bytes left to wait
  // for, a rename or removal could otherwise still get through before the first write.
  if (bytes == 0) crashed_ = true;
}

bool FaultyFileSystem::crashed() const {
  MutexLock lock(&mutex_);
  return crashed_;
}

uint64_t FaultyFileSystem::written() const {
  MutexLock lock(&mutex_);
  return written_;
}

std::vector<std::string> FaultyFileSystem::synced() const {
  MutexLock lock(&mutex_);
  return synced_;
}

// Takes no lock itself: Admit and AdmitChange call it with `mutex_` already held.
Status FaultyFileSystem::RefusalOf(const std::string& path) const {
  return Matching(refused_, path);
}

// Decides how many of `size` bytes reach the disk. The freeze comes first, so a crashed disk
// reports no other fault; then refusals, room and short writes, which `reserved` skips; and last
// the crash point, which applies to both kinds of write.
Status FaultyFileSystem::Admit(const std::string& path, size_t size,
                               bool reserved, size_t* admitted, bool* frozen) {
  MutexLock lock(&mutex_);
  *admitted = 0;
  *frozen = crashed_;
  if (crashed_) return Status::Ok();
  size_t n = size;
  if (!reserved) {
    if (Status s = RefusalOf(path); !s.ok()) return s;
    if (filling_) {
      // With `fillAt_` 100 and `used_` 90, a write of 30 bytes is cut to 10 and succeeds as a
      // short write; the next one finds no room and fails. An empty write passes even on a full
      // disk.
      const uint64_t room = fillAt_ > used_ ? fillAt_ - used_ : 0;
      if (room == 0 && size > 0) {
        return Failure(std::errc::no_space_on_device, "the disk is full");
      }
      n = static_cast<size_t>(std::min<uint64_t>(n, room));
    }
    // Writes of one byte are left whole and do not use up a cut, so a caller that retries the rest
    // always gets at least one byte further.
    if (shortWrites_ > 0 && n > 1) {
      n /= 2;
      --shortWrites_;
    }
    used_ += n;
  }
  // With `crashAt_` 50 and `written_` 40, a write of 30 bytes lets 10 through and freezes the
  // disk. Reaching the point exactly freezes it too. Since `written_` stops there, the subtraction
  // cannot wrap.
  if (crashing_ && written_ + n >= crashAt_) {
    n = static_cast<size_t>(crashAt_ - written_);
    crashed_ = true;
    *frozen = true;
  }
  written_ += n;
  *admitted = n;
  return Status::Ok();
}

// The gate for changes that carry no counted bytes. MakeDirectory alone asks for room, so on a
// full disk files can still be opened, renamed, cut and removed.
Status FaultyFileSystem::AdmitChange(const std::string& path, bool needsRoom,
                                     bool* frozen) {
  MutexLock lock(&mutex_);
  *frozen = crashed_;
  if (crashed_) return Status::Ok();
  if (Status s = RefusalOf(path); !s.ok()) return s;
  if (needsRoom && filling_ && used_ >= fillAt_) {
    return Failure(std::errc::no_space_on_device, "the disk is full");
  }
  return Status::Ok();
}

void FaultyFileSystem::NoteSync(const std::string& path) {
  MutexLock lock(&mutex_);
  // Each path is kept once, in the order of first syncs; a repeated sync leaves no trace.
  if (std::find(synced_.begin(), synced_.end(), path) == synced_.end()) {
    synced_.push_back(path);
  }
}

// The largest uint64_t stands for no limit, which OpenLineReader relies on to hand out the base's
// reader unwrapped.
uint64_t FaultyFileSystem::ReadLimit(const std::string& path) const {
  MutexLock lock(&mutex_);
  for (const auto& [prefix, offset] : readLimits_) {
    if (Begins(path, prefix)) return offset;
  }
  return std::numeric_limits<uint64_t>::max();
}

Status FaultyFileSystem::Stat(const std::string& path,
                              platform::FileInfo* info) {
  if (Status s = base_->Stat(path, info); !s.ok()) return s;
  if (Pretended(path)) info->link = true;
  return Status::Ok();
}

Status FaultyFileSystem::Identify(const std::string& path,
                                  std::optional<platform::FileId>* id) {
  return base_->Identify(path, id);
}

Status FaultyFileSystem::MakeDirectory(const std::string& path) {
  bool frozen = false;
  if (Status s = AdmitChange(path, true, &frozen); !s.ok()) return s;
  if (frozen) return Status::Ok();
  return base_->MakeDirectory(path);
}

Status FaultyFileSystem::ListDirectory(const std::string& path,
                                       std::vector<std::string>* names) {
  return base_->ListDirectory(path, names);
}

Status FaultyFileSystem::OpenLineReader(
    const std::string& path, std::unique_ptr<platform::LineReader>* reader) {
  if (Status s = base_->OpenLineReader(path, reader); !s.ok()) return s;
  // The limit is taken once at opening, so a later FailReadsAt does not reach readers already
  // open.
  const uint64_t limit = ReadLimit(path);
  if (limit != std::numeric_limits<uint64_t>::max()) {
    *reader = std::make_unique<Reader>(std::move(*reader), limit);
  }
  return Status::Ok();
}

Status FaultyFileSystem::ReadFile(const std::string& path, uint64_t offset,
                                  size_t size, std::string* contents) {
  const uint64_t limit = ReadLimit(path);
  if (Status s = base_->ReadFile(path, offset, size, contents); !s.ok()) {
    return s;
  }
  // With a limit of 100, reading 10 bytes at offset 90 succeeds, while 11 bytes fail and leave
  // `contents` empty.
  if (offset + contents->size() > limit) {
    contents->clear();
    return Failure(std::errc::io_error, "cannot read");
  }
  return Status::Ok();
}

Status FaultyFileSystem::OpenForAppend(
    const std::string& path, std::unique_ptr<platform::WritableFile>* file) {
  file->reset();
  if (Pretended(path)) return LinkRefusal();
  bool frozen = false;
  if (Status s = AdmitChange(path, false, &frozen); !s.ok()) return s;
  // Skipped when frozen, so an open that must seem to succeed neither fails nor uses up a counted
  // refusal.
  if (!frozen) {
    if (Status s = OpenRefusal(path); !s.ok()) return s;
  }
  std::unique_ptr<platform::WritableFile> base;
  platform::FileInfo info;
  // A frozen disk gets no new file; one that is there opens unchanged.
  if (!frozen || (base_->Stat(path, &info).ok() &&
                  info.kind != platform::FileKind::kNone)) {
    if (Status s = base_->OpenForAppend(path, &base); !s.ok()) return s;
  }
  *file = std::make_unique<File>(this, path, std::move(base));
  return Status::Ok();
}

Status FaultyFileSystem::CreateFileBeside(
    const std::string& path, std::unique_ptr<platform::WritableFile>* file,
    std::string* created) {
  file->reset();
  bool frozen = false;
  if (Status s = AdmitChange(path, false, &frozen); !s.ok()) return s;
  std::unique_ptr<platform::WritableFile> base;
  if (frozen) {
    // The lock has to end with this block, because the File constructor below takes `mutex_` again
    // through NoteOpen. The counter keeps made-up names distinct.
    MutexLock lock(&mutex_);
    *created = path + ".frozen" + std::to_string(++names_);
  } else if (Status s = base_->CreateFileBeside(path, &base, created);
             !s.ok()) {
    return s;
  }
  *file = std::make_unique<File>(this, *created, std::move(base));
  return Status::Ok();
}

Status FaultyFileSystem::Rename(const std::string& from,
                                const std::string& to) {
  bool frozen = false;
  if (Status s = AdmitChange(from, false, &frozen); !s.ok()) return s;
  // Overwriting `frozen` loses nothing: a crashed disk stays crashed, so the second answer is at
  // least as recent as the first.
  if (Status s = AdmitChange(to, false, &frozen); !s.ok()) return s;
  if (frozen) return Status::Ok();
  return base_->Rename(from, to);
}

Status FaultyFileSystem::RemoveFile(const std::string& path) {
  bool frozen = false;
  if (Status s = AdmitChange(path, false, &frozen); !s.ok()) return s;
  if (frozen) return Status::Ok();
  return base_->RemoveFile(path);
}

Status FaultyFileSystem::SyncDirectory(const std::string& path) {
  NoteSync(path);
  return base_->SyncDirectory(path);
}

Status FaultyFileSystem::OpenFixedLength(
    const std::string& path, uint64_t length,
    std::unique_ptr<platform::FixedLengthFile>* file) {
  file->reset();
  if (Pretended(path)) return LinkRefusal();
  bool frozen = false;
  if (Status s = AdmitChange(path, false, &frozen); !s.ok()) return s;
  std::unique_ptr<platform::FixedLengthFile> base;
  if (!frozen) {
    {
      // The room is reserved when the file is made.
      MutexLock lock(&mutex_);
      // The whole length is charged at once, which is why later writes to the file skip the room
      // check. With 100 bytes of room, a length of 100 fits and 101 is refused.
      if (filling_ && used_ + length > fillAt_) {
        return Failure(std::errc::no_space_on_device,
                       "cannot reserve room on the disk");
      }
      if (filling_) used_ += length;
    }
    if (Status s = base_->OpenFixedLength(path, length, &base); !s.ok()) {
      return s;
    }
  }
  *file = std::make_unique<FixedLength>(this, path, std::move(base), length);
  return Status::Ok();
}

// Locks pass to the base even when the disk is frozen; only a pretended link stops them.
Status FaultyFileSystem::LockFile(const std::string& path,
                                  std::unique_ptr<platform::FileLock>* lock) {
  if (Pretended(path)) return LinkRefusal();
  return base_->LockFile(path, lock);
}

}  // namespace velmora::testing
