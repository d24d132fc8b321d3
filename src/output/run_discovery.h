// What a later run finds of earlier ones: the runs whose journals are in
// result directories, of which list, how far they got, and whether they
// finished; the journals found damaged on the way; and a run given up for
// a new one.

#ifndef VELMORA_OUTPUT_RUN_DISCOVERY_H_
#define VELMORA_OUTPUT_RUN_DISCOVERY_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/status.h"
#include "output/journal_format.h"
#include "output/run_identity.h"
#include "platform/file_system.h"

namespace velmora {

// A run found in a journal, for deciding what to do with a list.
struct RunSummary {
  std::string statePath;
  std::string resultDirectory;  // ends in the path separator
  // With each intent of its log taken for a record, except in the
  // records by file (JournalTarget::records), which stay as the state
  // counts them, for MissingRecords.
  JournalState state;
  // The lines it settled, not counting those it could not write (a resume
  // sorts them).
  uint64_t settled = 0;
  int runNumber = 0;  // N of run-N.run, in its directory
};

// A journal that could not be read as a run's (IsDamagedJournal `damage`).
struct DamagedRun {
  std::string statePath;
  Status damage;
};

// The run whose journal's state is at `statePath`, its log and failed
// lines read too.
Status ReadRunSummary(platform::FileSystem* fs, const std::string& statePath,
                      RunSummary* run);

// The runs of the list `list` (ListIdentity::SameFile: changed or not)
// whose journals are in result directories under `resultsFolder` (down to
// `levels` folders deep: the result directory template's levels), newest
// first. Only the states of the others are read. `*damaged` (when given)
// gets the journals on the way that may be the list's but cannot be read:
// a state that is not one (whose run it is cannot be told), and the list's
// own with a damaged log or failed lines.
std::vector<RunSummary> FindRuns(platform::FileSystem* fs,
                                 const std::string& resultsFolder, int levels,
                                 const ListIdentity& list,
                                 std::vector<DamagedRun>* damaged = nullptr);

// The same in one result directory.
std::vector<RunSummary> RunsIn(platform::FileSystem* fs,
                               const std::string& resultDirectory,
                               const ListIdentity& list,
                               std::vector<DamagedRun>* damaged = nullptr);

// Marks the journal at `statePath` abandoned.
Status AbandonRun(platform::FileSystem* fs, const std::string& statePath,
                  std::time_t now);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_RUN_DISCOVERY_H_
