// What of a run's records its output files no longer hold. The journal
// says how many records the run put in each file, where the first began
// and where the last ends; a file removed since, or cut short below that
// end, has lost the records whose line feeds are gone, as a run counts
// them while it goes on (output_file.h). Only looked at: nothing is cut or
// moved.

#ifndef VELMORA_OUTPUT_MISSING_RECORDS_H_
#define VELMORA_OUTPUT_MISSING_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "output/journal_format.h"
#include "platform/file_system.h"

namespace velmora {

// By file number of `state`: the run's records that the file in
// `resultDirectory` (ending in the path separator) no longer holds, apart
// from those a part of the run counted already (JournalFile::gone). A file
// that cannot be looked at or read has lost none that could be told.
std::vector<uint64_t> MissingRecords(platform::FileSystem* fs,
                                     const std::string& resultDirectory,
                                     const JournalState& state);

// All of them.
uint64_t CountMissingRecords(platform::FileSystem* fs,
                             const std::string& resultDirectory,
                             const JournalState& state);

// What a front end says of them before it sorts a list again: "240
// records of that run are missing from its files: another program removed
// or cut them short."
std::string MissingRecordsText(uint64_t count);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_MISSING_RECORDS_H_
