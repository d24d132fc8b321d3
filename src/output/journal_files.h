// The files of runs' journals, all in a result directory's journal folder
// (kJournalFolder):
//
//   lock          held by the one run that writes to the result directory
//   run-N.run     a run's state, replaced whole (journal_format.h)
//   run-N.log     its log, a file of fixed length
//   run-N.failed  the lines it could not write, appended one by one
//
// Every journal file is named, opened, read and written here, and only
// here.

#ifndef VELMORA_OUTPUT_JOURNAL_FILES_H_
#define VELMORA_OUTPUT_JOURNAL_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "output/journal_format.h"
#include "platform/file_system.h"

namespace velmora {

// The folder, in a result directory, of its journals and its lock.
constexpr char kJournalFolder[] = ".velmora";

// `resultDirectory` (ending in the path separator)'s journal folder, with
// the separator.
std::string JournalFolderOf(const std::string& resultDirectory);
// The result directory (with its separator) of the journal whose state is
// at `statePath`.
std::string ResultDirectoryOfJournal(const std::string& statePath);
// The N of a "run-N.run" name, or 0 for any other name.
int RunNumberOf(const std::string& name);

// Refuses, before anything is written there, a journal folder of
// `resultDirectory` that is a link or no folder, or that holds a link:
// a run writes nothing through them. The message names what is wrong:
// '"PATH" is a symbolic link: Velmora writes no file through a link.' or
// '"PATH" is not a folder: ...'. Ok when there is no journal folder yet.
Status CheckJournalFolder(platform::FileSystem* fs,
                          const std::string& resultDirectory);
// Makes the journal folder of `resultDirectory` when it is missing.
Status MakeJournalFolder(platform::FileSystem* fs,
                         const std::string& resultDirectory);
// Locks the result directory for one run; another holder's lock is
// refused with std::errc::resource_unavailable_try_again.
Status LockResultDirectory(platform::FileSystem* fs,
                           const std::string& resultDirectory,
                           std::unique_ptr<platform::FileLock>* lock);
// The paths of the states in `resultDirectory`'s journal folder, by name;
// none when there is no journal folder.
Status JournalStatesIn(platform::FileSystem* fs,
                       const std::string& resultDirectory,
                       std::vector<std::string>* statePaths);
// The state path of a new journal in `resultDirectory`: the next number
// no journal there has had.
Status NewJournalStatePath(platform::FileSystem* fs,
                           const std::string& resultDirectory,
                           std::string* statePath);

// Reads and decodes the state alone (DecodeJournalState) of the journal at
// `statePath`: whose run it is, and whether it needs its log read. A state
// that is a link, no file, or cannot be read is a damaged journal
// (IsDamagedJournal); one removed meanwhile is not there
// (no_such_file_or_directory).
Status ReadJournalState(platform::FileSystem* fs, const std::string& statePath,
                        JournalState* state);
// Reads and decodes (DecodeJournal) the journal whose state is at
// `statePath`, with its log (unless its state says none follows) and its
// failed lines when they are there. Each is checked before it is read: a
// log longer than the longest a run makes (kMaxLogBytes), or more failed
// lines than the list has, is a damaged journal, and so is a file of it
// that is a link, no file, or cannot be read; none of it is read whole
// then.
Status ReadJournal(platform::FileSystem* fs, const std::string& statePath,
                   DecodedJournal* journal);
// Replaces the state at `statePath`; `durable`: on the disk when it
// returns, else only in the system's cache.
Status WriteJournalState(platform::FileSystem* fs, const std::string& statePath,
                         const JournalState& state, bool durable);
// The journal's log, `length` bytes.
Status OpenJournalLog(platform::FileSystem* fs, const std::string& statePath,
                      uint64_t length,
                      std::unique_ptr<platform::FixedLengthFile>* log);
// Removes the journal's log, which its state has taken in.
Status RemoveJournalLog(platform::FileSystem* fs, const std::string& statePath);
// The journal's failed-lines file, opened to append to.
Status OpenFailedLines(platform::FileSystem* fs, const std::string& statePath,
                       std::unique_ptr<platform::WritableFile>* file);
// Removes the journal's failed-lines file.
Status RemoveFailedLines(platform::FileSystem* fs,
                         const std::string& statePath);
// The last change of the journal's log, in nanoseconds since 1970; 0 when
// it has none.
int64_t JournalLogModifiedNs(platform::FileSystem* fs,
                             const std::string& statePath);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_JOURNAL_FILES_H_
