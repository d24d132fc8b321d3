// OutputFile: one output file of a run, as the run's output owner
// (run_output.h) keeps it: its path, its handle while it is open, where the
// run's own records in it begin and end, how many of them there are, which
// file it is, and the records gathered for its next write. With that, records another program takes away during
// the run (the file removed, cut short or replaced) are noticed and counted
// instead of being reported as written, whether the file is open or not.
//
// The first time a run opens a file that ends in half a record (bytes after
// its last line feed), that half is moved into a file of its own first
// (fragments.h), so the run's records start on lines of their own. A file
// found shorter than the run left it has lost the run's records whose line
// ends are gone, and half a record left at the cut is cut off; a file that
// another program appended to has lost nothing; a file that is no longer
// the one at its path (removed, or another in its place) has lost every
// record the run put in it.
//
// Every output file is opened through OpenOutputForAppend. Not
// thread-safe: the owner calls all of it under its lock.

#ifndef VELMORA_OUTPUT_OUTPUT_FILE_H_
#define VELMORA_OUTPUT_OUTPUT_FILE_H_

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora {

// Opens the output file at `path` to append records to it (created when
// missing, never truncated): the one way an output file is opened.
Status OpenOutputForAppend(platform::FileSystem* fs, const std::string& path,
                           std::unique_ptr<platform::WritableFile>* file);

// Half a record moved out of an output file.
struct MovedFragment {
  std::string path;     // the output file
  uint64_t bytes = 0;
  std::string movedTo;  // the new file's name, beside it
};

constexpr uint32_t kNoJournalNumber = UINT32_MAX;

struct OutputFile {
  OutputFile(std::string path, std::string name)
      : path(std::move(path)), name(std::move(name)) {}

  const std::string path;  // as the run first named it
  const std::string name;  // within the result directory
  // While the file is open.
  std::unique_ptr<platform::WritableFile> handle;
  // The run has had the file open since it was last found replaced: base,
  // end and id describe it.
  bool known = false;
  uint64_t base = 0;     // the file's size before the run's first record
  uint64_t end = 0;      // where the run's last record ends
  uint64_t records = 0;  // the run's records believed to be in the file
  // For the journal, over every part of the run: where its first record
  // in the file begins (set once known: the journal's, or the file's size
  // at the part's first open or after another file took its place), and
  // how many of its records were found gone and counted lost.
  uint64_t begin = 0;
  bool hasBegin = false;
  uint64_t gone = 0;
  std::optional<platform::FileId> id;
  uint32_t journalNumber = kNoJournalNumber;
  // Written to since the run's last checkpoint.
  bool dirty = false;
  // Why no further record of this run goes in, when something does.
  Status stopped;

  // Records taken for the file and not yet appended, all of them to go in
  // one write: their bytes, endings included, and what the journal's
  // intent of each says.
  struct Gathered {
    uint64_t line = 0;
    uint32_t target = 0;  // its country's number in the journal
    uint32_t length = 0;
    uint32_t crc = 0;
    bool unanswered = false;
  };
  std::string gatheredBytes;
  std::vector<Gathered> gathered;

  // Its place among the open files, while it is open.
  std::list<OutputFile*>::iterator openAt;
  bool inOpenList = false;
};

// Opens `file` for the run's next record. The first time, half a record at
// its end is moved aside (`*moved` gets it); afterwards the file is
// compared with what the run left in it, and `*lost` gets how many of the
// run's records are gone from it. `*lost` is 0 on failure.
Status OpenForRecords(platform::FileSystem* fs, OutputFile* file,
                      uint64_t* lost, std::vector<MovedFragment>* moved);

// The run's records the file has lost, now that it is `*size` bytes long;
// half a record left at a cut is cut off (through the handle, or a handle
// opened for the purpose), and `file` and `*size` follow what is there now.
uint64_t Reconcile(platform::FileSystem* fs, OutputFile* file, uint64_t* size);

// Compares `file` with what is at its path now (the open handle's file and
// size, or, when it is closed, the path's): the records it has lost. A file
// that is no longer at its path has lost them all; its handle is closed,
// and the next record opens the path afresh.
uint64_t CheckOutputFile(platform::FileSystem* fs, OutputFile* file);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_OUTPUT_FILE_H_
