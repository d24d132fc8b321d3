// OutputLedger: what a run has written to each of its output files, so that
// records another program removes during the run (the file deleted, cut
// short or replaced) are noticed and counted instead of being reported as
// written. The first time a run appends to a file that ends in half a
// record (bytes after its last line feed), that half is moved into a file
// of its own first (fragments.h), so the run's records start on lines of
// their own.
//
// For every file the run appended to, the ledger keeps where the run's own
// records begin, where its last append left the end of the file and how
// many of its records are there. A file found shorter than the run left it
// has lost records: those whose line ends are no longer there. A file that
// another program appended to has lost nothing.
//
// Files are reached through the run's FileSystem. Not thread-safe: the run
// calls it under outputLock only.

#ifndef VELMORA_OUTPUT_OUTPUT_LEDGER_H_
#define VELMORA_OUTPUT_OUTPUT_LEDGER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora {

class OutputLedger {
 public:
  // `fs` must outlive the ledger.
  explicit OutputLedger(platform::FileSystem* fs = platform::RealFileSystem())
      : fs_(fs) {}

  void SetFileSystem(platform::FileSystem* fs) { fs_ = fs; }

  // Told where each record goes just before it is written.
  class WriteAhead {
   public:
    virtual ~WriteAhead() = default;
    // The record is about to be appended to `path`, whose end is at
    // `offset`. A failure keeps it from being written.
    virtual Status BeforeAppend(const std::string& path, uint64_t offset) = 0;
  };

  // Half a record moved out of an output file.
  struct MovedFragment {
    std::string path;     // the output file
    uint64_t bytes = 0;
    std::string movedTo;  // the new file's name, beside it
  };

  // Forgets every file; a new run starts with an empty ledger.
  void Clear() {
    files_.clear();
    moved_.clear();
  }

  // Appends `record` and `ending` to the file at `path` (created when
  // missing, never truncated, opened and closed for this one record), and
  // notes it. Before writing, it checks the file against what the run left
  // in it: `*lost` gets how many of the run's records are gone from it since
  // its last append. A cut that went through one of the run's records left
  // half of it at the end of the file; that half is cut off first, so the
  // new record starts on a line of its own. `ahead`, when given, is told
  // before the record is written; a file that cannot be sized then is not
  // written at all. A failure's message is "cannot open" or "cannot
  // write", its code the system's reason.
  Status Append(const std::string& path, const std::string& record,
                std::string_view ending, uint64_t* lost,
                WriteAhead* ahead = nullptr);

  // The fragments moved aside since the last call.
  std::vector<MovedFragment> TakeMovedFragments();

  // Looks at every file the run wrote to, as Append does, and returns how
  // many of the run's records are gone since they were last looked at. For
  // the end of a run: files it will not append to again.
  uint64_t CheckAll();

 private:
  struct Entry {
    uint64_t base = 0;     // the file's size before the run's first record
    uint64_t end = 0;      // the size the run's last append left
    uint64_t records = 0;  // the run's records believed to be in the file
    std::string path;      // as the run first named it
  };

  // The records of `entry` that the file, now `*size` bytes long, has lost.
  // Cuts off a half record through `file` (opening the file when it is
  // null) and updates `entry` and `*size` to what is there now.
  uint64_t Reconcile(const std::string& path, Entry* entry,
                     platform::WritableFile* file, uint64_t* size);

  // A file the run appends to for the first time: its half record, if it
  // ends in one, moved aside; `*file` and `*size` are the file afterwards.
  Status SetAsideHalfRecord(const std::string& path,
                            std::unique_ptr<platform::WritableFile>* file,
                            uint64_t* size);

  platform::FileSystem* fs_;
  // By platform::SameFileKey of their paths.
  std::unordered_map<std::string, Entry> files_;
  std::vector<MovedFragment> moved_;
};

}  // namespace velmora

#endif  // VELMORA_OUTPUT_OUTPUT_LEDGER_H_
