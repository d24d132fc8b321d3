// RunOutput: the one owner of a run's output. It holds every output file of
// the run (its handle, where the run's records in it end, how many there
// are: output_file.h), the run's journal (run_journal.h) and the result
// directory's lock, and it keeps the one count of what could not be
// written or was lost. The workers hand it a line's record and country and
// are told what came of it: written, not written (and why), or the run
// must stop (and why); nothing calls back into them.
//
// Each output file is opened on its first record and kept open; at most a
// bound of them are open at once (the least recently written closed beyond
// it). A file's records are gathered and appended together, in one write:
// when a file has gathered kGatherFileBytes, when all files together hold
// kGatherMostBytes or as many records as the journal's log has room for
// (the fullest files are written then), at every checkpoint (a couple of
// seconds at most) and when the run pauses, stops or ends. So a record
// costs a share of a write, and another program looking into a file sees
// the run's records at most a checkpoint late. All files are closed when
// the run pauses (Park: until Unpark, a record's file is written and
// closed again after it), stops and ends, so that another program may then
// open them freely. An open that meets a sharing violation (on Windows
// another program keeping the file for itself) is tried again a few times
// after a short wait, with the lock let go, before the record counts as
// not written.
//
// Before a file's gathered records are appended, their intents go into the
// journal's log, in one write; the records are then appended whole, or
// none of them. A write that fails and cannot be cut back leaves half a
// record: nothing more goes into that file in this run, and the next run's
// repair cuts the half off. A record not written for any reason but a full
// disk is settled as failed in the journal, so the lines after it are not
// held up and a resumed run writes it. A full disk or a journal that
// cannot be written (its intents, a state, a failed line) stops the run;
// the journal's failure is kept, once: every later record is refused and
// nothing more is journaled.
//
// At each checkpoint (when the journal's is due, or as often without one)
// and at the end, every file is compared with its path: a file removed,
// replaced or cut short by another program has lost the run's records in
// it, which are counted, and the next record goes to whatever the path
// holds then; a record is never written unseen into a file that is gone.
//
// Thread-safe: one lock (a SpinThenBlockMutex) guards it all, taken for
// one record at a time and never held while anything else is locked or the
// view is called.

#ifndef VELMORA_OUTPUT_RUN_OUTPUT_H_
#define VELMORA_OUTPUT_RUN_OUTPUT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "base/thread_annotations.h"
#include "output/journal_format.h"
#include "output/output_file.h"
#include "output/output_files.h"
#include "output/run_discovery.h"
#include "output/run_identity.h"
#include "output/run_journal.h"
#include "output/spin_mutex.h"
#include "platform/file_system.h"
#include "rules/rule_tables.h"

namespace velmora {

// Output files a run keeps open at once, by default: every country of the
// shipped rule pack and Others, well within a process's files on POSIX
// systems.
constexpr size_t kMaxOpenOutputFiles = 256;

// A file's gathered records are written once they are this many bytes;
// all files' together, once they are kGatherMostBytes (then the fullest
// files are written).
constexpr size_t kGatherFileBytes = 64 * 1024;
constexpr size_t kGatherMostBytes = 1 << 20;
// The most records gathered at once without a journal; with one, also no
// more than its log holds (RunJournal::IntentRoom).
constexpr uint64_t kGatherMostRecords = 4096;

// How a sharing violation at an open is met: so many more tries, each
// after this wait.
constexpr int kSharedOpenRetries = 5;
constexpr std::chrono::milliseconds kSharedOpenWait{20};

// What a run writes and how.
struct OutputPlan {
  std::string resultDirectory;  // ends in the path separator
  // Why the result directory could not be made; then no file opens, and
  // no journal is kept.
  std::string directoryFailure;
  // The list, for its identity in the journal; empty: the run keeps no
  // journal (a list that is no file the journal could tell again).
  std::string listPath;
  // Its identity, taken from the file the run reads (IdentifyOpenList);
  // when none is given, the file at listPath is identified. A resumed run's
  // must be its journal's.
  std::optional<ListIdentity> list;
  uint64_t listBytes = 0;
  int32_t modeId = 0;
  int threads = 0;
  int64_t delayMs = 0;
  // The unfinished run this one continues, or null for a new one.
  const RunSummary* resumed = nullptr;
  // A damaged journal in the result directory refuses the run (its
  // message ends with `damagedJournalAdvice`: how the front end sorts the
  // list afresh, if it has a way), unless `leaveDamagedJournals`: then it
  // is left as it is, and the run starts beside it.
  bool leaveDamagedJournals = false;
  std::string damagedJournalAdvice;
  JournalOptions journal;
};

// What came of a record (or a line without one).
struct WriteOutcome {
  enum Kind {
    // Taken for its file: written, or gathered to be written with the
    // file's next records; if that write fails, the owner counts it.
    kWritten,
    kNotWritten,  // `why`; the run goes on
    kStopRun,     // `why`: a full disk or the journal; the run must stop
  };
  Kind kind = kWritten;
  Status why;
};

// The counts a front end shows while the run goes on.
struct OutputTally {
  uint64_t unwritten = 0;  // counted records not written, for any reason
  uint64_t lost = 0;       // written, then taken away by another program
  bool diskFull = false;
  // The journal could not be written, which stopped the run; why.
  bool journalFailed = false;
  std::string journalFailure;
};

// What the run's end reports of its output.
struct OutputReport {
  // Repairs of earlier runs' files and half records moved aside, one
  // sentence each.
  std::vector<std::string> notes;
  // Records not written for a reason other than a full disk or the
  // journal, and the first such reason with its file's name.
  uint64_t otherUnwritten = 0;
  std::string firstFailure;
  // Why the run kept no journal from its start.
  std::string noJournal;
  OutputTally tally;
};

class RunOutput {
 public:
  // `rules` (for the files' names) must outlive it; `fs` too.
  RunOutput(platform::FileSystem* fs, const ActiveRules* rules);
  ~RunOutput();
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  // Between runs.
  void SetFileSystem(platform::FileSystem* fs) EXCLUDES(mutex_);
  void SetMaxOpenFiles(size_t most) EXCLUDES(mutex_);

  // Begins a run's output as `plan` says, forgetting the last run's: locks
  // the result directory, repairs what killed runs left there, and starts
  // or continues the journal. A failure is a refusal, its message the
  // user's (another run writes there, the directory cannot be repaired, a
  // resumed run's journal cannot be continued, no room for a journal); a
  // journal that cannot be made otherwise only leaves the run without one.
  // For a resumed run, `*earlier` gets what its earlier parts did, and the
  // records of theirs that their files no longer hold are counted lost (in
  // the tally and the report, as records taken away during a run are).
  Status Begin(const OutputPlan& plan, JournalState* earlier) EXCLUDES(mutex_);

  // Takes line `line`'s `record` for the file of `country`, to be appended
  // with the file's next records; `unanswered`: DNS left the line without
  // an answer.
  WriteOutcome Write(uint64_t line, const std::string& country,
                     std::string record, bool unanswered) EXCLUDES(mutex_);
  // Line `line` holds no address.
  WriteOutcome Skip(uint64_t line) EXCLUDES(mutex_);
  // The whole list is read: it has `totalLines` non-empty lines.
  WriteOutcome NoteListEnd(uint64_t totalLines) EXCLUDES(mutex_);

  // Writes what every file has gathered and closes every file until Unpark
  // (a pause, a stop): a record that comes meanwhile is written and its
  // file closed again after it.
  void Park() EXCLUDES(mutex_);
  void Unpark() EXCLUDES(mutex_);

  // The end of the run's output, once: every file looked at and closed,
  // the journal's last state (finished when the list was read whole,
  // `listRead`, and every line of it settled), the directory let go.
  void Finish(bool listRead, uint64_t unansweredDomains) EXCLUDES(mutex_);

  OutputTally Tally() const EXCLUDES(mutex_);
  OutputReport Report() const EXCLUDES(mutex_);

 private:
  // A country's records: their file, and their number in the journal.
  struct Target {
    OutputFile* file = nullptr;
    uint32_t journalNumber = kNoJournalNumber;
  };

  void Reset() REQUIRES(mutex_);
  Status OpenJournal(const OutputPlan& plan, JournalState* earlier)
      REQUIRES(mutex_);
  // The run goes on without a journal, because of `why`.
  Status KeepNoJournal(const Status& why) REQUIRES(mutex_);
  // The refusal of a journal folder that is a link or no folder, or that
  // holds a link (`why`, CheckJournalFolder's message); the second for an
  // open that met a link.
  Status RefuseJournalFolder(const Status& why) REQUIRES(mutex_);
  Status RefuseLinkedJournal() REQUIRES(mutex_);
  Target& TargetOf(const std::string& country) REQUIRES(mutex_);
  OutputFile* FileAt(const std::string& path, const std::string& name)
      REQUIRES(mutex_);
  // Opens `file`, trying again after a sharing violation with the lock let
  // go meanwhile.
  Status Open(OutputFile* file) REQUIRES(mutex_);
  // Writes what `file` has gathered, then closes it.
  void Close(OutputFile* file) REQUIRES(mutex_);
  void CloseAll() REQUIRES(mutex_);
  // Appends what `file` has gathered in one write, its intents logged
  // first. What came of it: kNotWritten when none of them went in (each
  // counted and settled as failed), kStopRun for a full disk or a journal
  // that failed.
  WriteOutcome Flush(OutputFile* file) REQUIRES(mutex_);
  // Flush of every file, or of the fullest until what is gathered is half
  // its bounds; the worst of what came of them.
  WriteOutcome FlushAll() REQUIRES(mutex_);
  WriteOutcome FlushFullest() REQUIRES(mutex_);
  // The file was just written to: the most recently used, within the
  // bound of open files.
  void Touch(OutputFile* file) REQUIRES(mutex_);
  Status CheckpointIfDue() REQUIRES(mutex_);
  Status Checkpoint() REQUIRES(mutex_);
  // Where the run's records lie in each file of the journal, by number.
  std::vector<FileMarks> JournalFileMarks() const REQUIRES(mutex_);
  OutputTally TallyLocked() const REQUIRES(mutex_);
  // A record not written for `why` (its file `file`, when it has one):
  // counted, and its line settled as failed.
  WriteOutcome NotWritten(uint64_t line, const Status& why,
                          const OutputFile* file) REQUIRES(mutex_);
  // NotWritten for each of `records`, none of which went into `file`;
  // kStopRun when the journal failed meanwhile.
  WriteOutcome NoneWritten(const std::vector<OutputFile::Gathered>& records,
                           const Status& why, const OutputFile* file)
      REQUIRES(mutex_);
  // The journal failed with `why`: no more records. Counts the record in
  // hand when `counted` is false.
  WriteOutcome JournalFailed(const Status& why, bool counted) REQUIRES(mutex_);

  mutable SpinThenBlockMutex mutex_;
  platform::FileSystem* fs_ GUARDED_BY(mutex_);
  const ActiveRules* const rules_;
  size_t maxOpen_ GUARDED_BY(mutex_) = kMaxOpenOutputFiles;

  std::string resultDirectory_ GUARDED_BY(mutex_);
  // The longest output file name the result directory takes.
  size_t longestName_ GUARDED_BY(mutex_) = kMaxOutputFileName;
  JournalOptions options_ GUARDED_BY(mutex_);
  std::unique_ptr<RunJournal> journal_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::FileLock> directoryLock_ GUARDED_BY(mutex_);

  // Every file the run has named, by platform::SameFileKey of its path.
  std::vector<std::unique_ptr<OutputFile>> files_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, OutputFile*> byKey_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, Target> targets_ GUARDED_BY(mutex_);
  // The open files, most recently written first.
  std::list<OutputFile*> open_ GUARDED_BY(mutex_);
  // What all files have gathered, and the most records they may.
  uint64_t gatheredRecords_ GUARDED_BY(mutex_) = 0;
  uint64_t gatheredBytes_ GUARDED_BY(mutex_) = 0;
  uint64_t mostGathered_ GUARDED_BY(mutex_) = kGatherMostRecords;
  bool parked_ GUARDED_BY(mutex_) = false;
  // A journal is kept: records need their CRC. Set by Begin, before any
  // record; read without the lock.
  std::atomic<bool> journaled_{false};
  bool finished_ GUARDED_BY(mutex_) = true;

  // The last checkpoint: without a journal, gathered records are still
  // written and files compared with their paths as often.
  std::chrono::steady_clock::time_point lastCheck_ GUARDED_BY(mutex_);

  std::vector<std::string> notes_ GUARDED_BY(mutex_);
  uint64_t otherUnwritten_ GUARDED_BY(mutex_) = 0;
  std::string firstFailure_ GUARDED_BY(mutex_);
  std::string noJournal_ GUARDED_BY(mutex_);
  // The journal failed: nothing more is written or journaled. Why, unless
  // the disk was full (`diskFull_` then).
  bool journalBroken_ GUARDED_BY(mutex_) = false;
  std::string journalFailure_ GUARDED_BY(mutex_);
  bool diskFull_ GUARDED_BY(mutex_) = false;
  // Read without the lock by Tally's callers' progress lines as well.
  std::atomic<uint64_t> unwritten_{0};
  std::atomic<uint64_t> lost_{0};
};

}  // namespace velmora

#endif  // VELMORA_OUTPUT_RUN_OUTPUT_H_
