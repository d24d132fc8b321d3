// Putting right what killed runs left in a result directory, before a run
// appends there: each unfinished journal's log is taken into its state,
// and its files are cut back to the records the log vouches for.

#ifndef VELMORA_OUTPUT_JOURNAL_REPAIR_H_
#define VELMORA_OUTPUT_JOURNAL_REPAIR_H_

#include <ctime>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora {

// Repairs the result directory `resultDirectory`: for each unfinished
// journal whose log holds intents, takes them into its state, cuts back a
// record cut short (or the records after one that did not go in whole, or
// whose line failed) and moves aside whatever follows its last record that
// no intent vouches for, kept in a file of its own; `*notes` gets a
// sentence for each such move. A damaged journal is refused: its files
// cannot be put right.
Status RecoverJournals(platform::FileSystem* fs,
                       const std::string& resultDirectory, std::time_t now,
                       std::vector<std::string>* notes);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_JOURNAL_REPAIR_H_
