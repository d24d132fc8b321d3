// What a later run finds of earlier ones: the runs whose journals are in
// result directories, of which list, how far they got, and whether they
// finished; and a run given up for a new one.

#ifndef VELMORA_OUTPUT_RUN_DISCOVERY_H_
#define VELMORA_OUTPUT_RUN_DISCOVERY_H_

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
  // With each intent of its log taken for a record, and the lines it could
  // not write not settled (a resume sorts them).
  JournalState state;
  int runNumber = 0;  // N of run-N.run, in its directory
};

// The run whose journal's state is at `statePath`, its log and failed
// lines read too.
Status ReadRunSummary(platform::FileSystem* fs, const std::string& statePath,
                      RunSummary* run);

// The runs of the list `list` (ListIdentity::SameFile: changed or not)
// whose journals are in result directories under `resultsFolder` (down to
// `levels` folders deep: the result directory template's levels), newest
// first.
std::vector<RunSummary> FindRuns(platform::FileSystem* fs,
                                 const std::string& resultsFolder, int levels,
                                 const ListIdentity& list);

// The same in one result directory.
std::vector<RunSummary> RunsIn(platform::FileSystem* fs,
                               const std::string& resultDirectory,
                               const ListIdentity& list);

// Marks the journal at `statePath` abandoned.
Status AbandonRun(platform::FileSystem* fs, const std::string& statePath,
                  std::time_t now);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_RUN_DISCOVERY_H_
