// Putting right what killed runs left in a result directory, before a run
// appends there: each unfinished journal's log is taken into its state,
// and its files are cut back to the records the log vouches for.

#ifndef VELMORA_OUTPUT_JOURNAL_REPAIR_H_
#define VELMORA_OUTPUT_JOURNAL_REPAIR_H_

#include <ctime>
#include <string>
#include <vector>

#include "base/status.h"
#include "output/run_identity.h"
#include "platform/file_system.h"

namespace velmora {

// Repairs the result directory `resultDirectory` before a run of `list`
// appends there: for each unfinished journal whose state says a log
// follows it (a run killed in mid-part), takes its log's intents into its
// state, cuts back a record cut short (or the records after one that did
// not go in whole, or whose line failed) and moves aside whatever follows
// its last record that no intent vouches for, kept in a file of its own;
// `*notes` gets a sentence for each such move. A log that is lost (missing,
// emptied, of another generation) vouches for nothing: each file is
// compared with the state's end alone. An output file that is a link is
// left as it is: its intents count as not gone in. Only the states of the
// other journals are read.
//
// Every journal is read before anything is changed. A damaged one
// (IsDamagedJournal) cannot be put right from what it says: unless
// `leaveDamaged`, the call fails with its reason before changing anything,
// `*damagedState` (when given) its state's path; with `leaveDamaged` it is
// left as it is and the others are repaired. A journal of another list
// (its state says so) whose log or failed lines are damaged is left as it
// is too, with a note (DamagedJournalLeft): it does not hold up this run.
Status RecoverJournals(platform::FileSystem* fs,
                       const std::string& resultDirectory,
                       const ListIdentity& list, std::time_t now,
                       bool leaveDamaged, std::vector<std::string>* notes,
                       std::string* damagedState = nullptr);

// The message that refuses a start for the damaged journal whose state is
// at `statePath`, `damage` the failure (IsDamagedJournal) that says why:
// 'The run's journal "PATH" is damaged (REASON): nothing was changed.'
std::string DamagedJournalRefusal(const std::string& statePath,
                                  const Status& damage);

// The note for a damaged journal of another list that a run left as it is:
// 'The journal "PATH" of a run of another list is damaged (REASON): it was
// left as it is, and that run cannot be resumed.'
std::string DamagedJournalLeft(const std::string& statePath,
                               const Status& damage);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_JOURNAL_REPAIR_H_
