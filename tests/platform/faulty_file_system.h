// FaultyFileSystem: a FileSystem for tests that passes every call through to
// another (the real disk, by default, in a test's scratch folder) and fails
// where the test asks, without root and on every system: a disk that fills
// up, writes cut short, folders and files that refuse changes, a list that
// cannot be read past a byte, paths taken for symbolic links, and a
// process that dies at a chosen byte.
//
// Appends that break off halfway, cuts that fail and opens refused (as a
// sharing violation) can be asked for file by file, and the files open for
// writing counted.
//
// The death: once `bytes` more bytes have been written (to any file, through
// appends, replacements or fixed-length files), the disk freezes. The write that
// crosses the mark is cut there; from then on every change (a write, a cut,
// a rename, a removal, a new file or folder) reports success and changes
// nothing, so the caller runs on as if nothing happened and what stays on
// the disk is exactly what a process killed at that instant leaves. A test
// then points a second run, on the real disk, at the same folder.
//
// Thread-safe: a run's threads may use it while the test changes the faults.

#ifndef VELMORA_TESTS_PLATFORM_FAULTY_FILE_SYSTEM_H_
#define VELMORA_TESTS_PLATFORM_FAULTY_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/file_system.h"

namespace velmora::testing {

class FaultyFileSystem : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(
      platform::FileSystem* base = platform::RealFileSystem());

  // The disk fills up after `bytes` more bytes: the write that crosses the
  // limit is cut short there (as a system cuts it, without a failure), and
  // every write after it fails with no_space_on_device, as do new folders
  // and room for fixed-length files. FreeSpace lifts the limit.
  void FillAfter(uint64_t bytes) EXCLUDES(mutex_);
  void FreeSpace() EXCLUDES(mutex_);

  // The next `count` appends write only the first half of their bytes and
  // report no failure, as a system may.
  void CutShortWrites(int count) EXCLUDES(mutex_);

  // From now on every change to a path that begins with `prefix` fails with
  // `reason`: opening it for writing, creating a file or folder there,
  // renaming or removing it, writing to or cutting a file already open.
  // permission_denied is a folder without write access, operation_not_-
  // permitted an immutable file, read_only_file_system a read-only mount.
  void Refuse(const std::string& prefix, std::errc reason) EXCLUDES(mutex_);
  void StopRefusing() EXCLUDES(mutex_);

  // The next `count` opens for writing of a path that begins with `prefix`
  // fail with `reason` (every one from now on when `count` is negative),
  // as Windows refuses a file another program keeps for itself
  // (resource_unavailable_try_again, a sharing violation).
  void RefuseOpens(const std::string& prefix, std::errc reason, int count)
      EXCLUDES(mutex_);

  // From now on an append to a path that begins with `prefix` writes the
  // first half of its bytes, then fails with `reason`, as a disk that
  // breaks off in mid-write does.
  void BreakAppends(const std::string& prefix, std::errc reason)
      EXCLUDES(mutex_);

  // From now on cutting a file whose path begins with `prefix` fails with
  // `reason`.
  void RefuseCuts(const std::string& prefix, std::errc reason)
      EXCLUDES(mutex_);

  // How many files opened for writing through this file system, whose path
  // begins with `prefix`, are open now.
  int OpenFiles(const std::string& prefix) const EXCLUDES(mutex_);

  // Reading a file whose path begins with `prefix` fails with io_error at
  // byte `offset`, as a bad block would: a line reader hands out the lines
  // that end before it, then fails.
  void FailReadsAt(const std::string& prefix, uint64_t offset)
      EXCLUDES(mutex_);

  // From now on the file or folder at `path` (a folder with or without its
  // final separator) is taken for a symbolic link: Stat says so, and the
  // opens that never follow one (OpenForAppend, OpenFixedLength, LockFile)
  // refuse it as the real disk refuses a link.
  void PretendLink(const std::string& path) EXCLUDES(mutex_);

  // The disk freezes after `bytes` more bytes (see above).
  void CrashAfter(uint64_t bytes) EXCLUDES(mutex_);
  bool crashed() const EXCLUDES(mutex_);

  // Bytes that reached the disk through this file system so far.
  uint64_t written() const EXCLUDES(mutex_);
  // Paths of the files whose Sync was called, once each, in order.
  std::vector<std::string> synced() const EXCLUDES(mutex_);

  // platform::FileSystem.
  Status Stat(const std::string& path, platform::FileInfo* info) override;
  Status Identify(const std::string& path,
                  std::optional<platform::FileId>* id) override;
  Status MakeDirectory(const std::string& path) override;
  Status ListDirectory(const std::string& path,
                       std::vector<std::string>* names) override;
  Status OpenLineReader(const std::string& path,
                        std::unique_ptr<platform::LineReader>* reader) override;
  Status ReadFile(const std::string& path, uint64_t offset, size_t size,
                  std::string* contents) override;
  Status OpenForAppend(const std::string& path,
                       std::unique_ptr<platform::WritableFile>* file) override;
  Status CreateFileBeside(const std::string& path,
                          std::unique_ptr<platform::WritableFile>* file,
                          std::string* created) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status SyncDirectory(const std::string& path) override;
  Status OpenFixedLength(
      const std::string& path, uint64_t length,
      std::unique_ptr<platform::FixedLengthFile>* file) override;
  Status LockFile(const std::string& path,
                  std::unique_ptr<platform::FileLock>* lock) override;

 private:
  class File;
  class FixedLength;
  class Reader;

  // How much of a write of `size` bytes to `path` may go to the disk, in
  // `*admitted`; `*frozen`: the disk is frozen (the caller reports the
  // whole write done and writes nothing beyond `*admitted`). A failure
  // when the write must fail; `reserved`: into room reserved before (a
  // fixed-length file), which neither a full disk nor a refusal stops.
  Status Admit(const std::string& path, size_t size, bool reserved,
               size_t* admitted, bool* frozen) EXCLUDES(mutex_);
  // A failure when a change to `path` (other than a write) must fail,
  // `needsRoom` when it takes room on the disk; `*frozen` when it must
  // report success and not happen.
  Status AdmitChange(const std::string& path, bool needsRoom, bool* frozen)
      EXCLUDES(mutex_);
  Status RefusalOf(const std::string& path) const REQUIRES(mutex_);
  // The failure an open of `path` for writing must meet, if any.
  Status OpenRefusal(const std::string& path) EXCLUDES(mutex_);
  // The failure of a fault that matches `path` in `faults`, if any.
  static Status Matching(const std::map<std::string, std::errc>& faults,
                         const std::string& path);
  Status AppendBreak(const std::string& path) const EXCLUDES(mutex_);
  Status CutRefusal(const std::string& path) const EXCLUDES(mutex_);
  void NoteOpen(const std::string& path, int change) EXCLUDES(mutex_);
  void NoteSync(const std::string& path) EXCLUDES(mutex_);
  // Whether `path` is one PretendLink named.
  bool Pretended(const std::string& path) const EXCLUDES(mutex_);
  // Where reading `path` fails, or UINT64_MAX.
  uint64_t ReadLimit(const std::string& path) const EXCLUDES(mutex_);

  platform::FileSystem* const base_;
  mutable Mutex mutex_;
  // Bytes written, for the freeze; and room taken (writes and fixed-length
  // files' reservations), for the full disk.
  uint64_t written_ GUARDED_BY(mutex_) = 0;
  uint64_t used_ GUARDED_BY(mutex_) = 0;
  bool filling_ GUARDED_BY(mutex_) = false;
  uint64_t fillAt_ GUARDED_BY(mutex_) = 0;
  int shortWrites_ GUARDED_BY(mutex_) = 0;
  std::map<std::string, std::errc> refused_ GUARDED_BY(mutex_);
  std::map<std::string, uint64_t> readLimits_ GUARDED_BY(mutex_);
  struct OpenFault {
    std::errc reason;
    int count;  // negative: every open
  };
  std::map<std::string, OpenFault> refusedOpens_ GUARDED_BY(mutex_);
  std::map<std::string, std::errc> brokenAppends_ GUARDED_BY(mutex_);
  std::map<std::string, std::errc> refusedCuts_ GUARDED_BY(mutex_);
  std::map<std::string, int> openFiles_ GUARDED_BY(mutex_);  // by path
  bool crashing_ GUARDED_BY(mutex_) = false;
  uint64_t crashAt_ GUARDED_BY(mutex_) = 0;
  bool crashed_ GUARDED_BY(mutex_) = false;
  std::vector<std::string> synced_ GUARDED_BY(mutex_);
  std::vector<std::string> links_ GUARDED_BY(mutex_);
  int names_ GUARDED_BY(mutex_) = 0;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_PLATFORM_FAULTY_FILE_SYSTEM_H_
