// RunJournal: what a run has written, kept in its result directory as it
// goes, so that a later run can tell exactly which lines of which list went
// to which file, and whether the run finished; and so that a run killed at
// any instant (kill -9, a crash) leaves neither half a record that anyone
// takes for whole nor a line written twice once it is resumed.
//
// A journal is a state, a log and a list of failed lines (journal_files.h).
// The state (run-N.run) is a checkpoint, replaced whole and made durable
// each time; the log (run-N.log) a file of fixed length. Before records
// are appended, their intents (the line's number, the file, the offset the
// record goes to, its length and CRC) go into the log: the owner of the
// output gathers a file's records and appends them in one write, and
// commits their intents to the log (CommitLog, one write) first, all under
// one lock, so after the process dies every intent's record is either
// whole in its file (done), or absent or cut short (cut back to the
// intent's offset, and the line not done). Lines without an address are
// logged as settled. A line whose record could not be written (for a
// reason other than a full disk) is settled as failed: its number is
// appended to run-N.failed, so that the lines after it are not held up,
// and a resumed run sorts it again.
//
// The owner of the run's output (run_output.h) decides when a state is
// written: when the log is three quarters full or a while has passed
// (CheckpointDue). A state takes in everything logged (the lines below a
// mark all settled, a bitmap above it, the files' ends as the owner gives
// them, the counts), and the log starts over under a new generation, so
// the journal stays small and a state costs what changed since the last
// one, whatever the list's length.
//
// Power loss. By default nothing waits for the disk (no fsync): a state
// is written to a new file and renamed over the old one, and a process
// killed at any instant leaves the old state or the new one, each with its
// log. After a power loss, though, the system may have written the records
// and the journal only in part and in any order: records of the last
// seconds before it may be missing from their files while the journal
// counts them, or be there twice after a resume, and a state may be lost.
// With syncCheckpoints every state and the rename that puts it in place
// are made durable, every file written to since the last state (the owner
// syncs its output files, the journal its failed lines) is made durable
// before the next state is written, and a file's first use is made durable
// in the log at once; then a power loss loses no record a state counts, and
// what the log adds after it is checked record by record (length and CRC)
// against the files, anything past the last record it vouches for moved
// aside. That costs an fsync of every file written to, a few times a
// second at full speed: measured, more than a short run can afford
// (bench/README.md), so it is not the default.
//
// Not thread-safe: the run's output owner calls it under its lock.

#ifndef VELMORA_OUTPUT_RUN_JOURNAL_H_
#define VELMORA_OUTPUT_RUN_JOURNAL_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "output/journal_codec.h"
#include "output/journal_format.h"
#include "platform/file_system.h"

namespace velmora {

// The shortest log a run is given.
constexpr uint64_t kMinLogBytes = 64 * 1024;

struct JournalOptions {
  // See above.
  bool syncCheckpoints = false;
  // How often a state is written while records are being written; zero:
  // after every record.
  std::chrono::milliseconds checkpointEvery{2000};
  // The log's length: room for the intents between two states (a state is
  // written when it is three quarters full). Measured: past 1 MB, the
  // states saved cost less than the log's own pages to the system's
  // writeback and memory. The run gives a short list a shorter one.
  uint64_t logBytes = 1 << 20;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// The longest log a run makes: the owner of a run's output holds logBytes
// to it, and a log longer than it is no run's (a damaged journal), never
// read.
constexpr uint64_t kMaxLogBytes = uint64_t{16} << 20;
// The longest state read back: a state is about a kilobyte and the names
// of the files and countries the run wrote to (a few hundred bytes each);
// one longer than this is no run's, never read.
constexpr uint64_t kMaxStateBytes = uint64_t{64} << 20;

// Where a run's records in one of its files lie, as the owner of its output
// keeps them: where the first begins and the last ends, and how many of
// them were found gone since (removed or cut off by another program, and
// counted lost then).
struct FileMarks {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t gone = 0;
};

class RunJournal {
 public:
  // Starts the journal of a new run, described by `state`, in
  // `resultDirectory` (ending in the path separator; its journal folder is
  // made when missing).
  static Status Create(platform::FileSystem* fs,
                       const std::string& resultDirectory, JournalState state,
                       const JournalOptions& options,
                       std::unique_ptr<RunJournal>* journal);
  // Goes on with the unfinished journal at `statePath`, a run of `list`
  // (the journal of another list, or of this one changed, is refused), for
  // another part of its run; RecoverJournals must have repaired its
  // directory first. The lines earlier parts could not write are no longer
  // settled: this part sorts them again. The records of earlier parts that
  // their files no longer hold (MissingRecords) are counted in `*missing`,
  // once: they stay settled, and a later part does not count them again.
  static Status Continue(platform::FileSystem* fs, const std::string& statePath,
                         const ListIdentity& list,
                         const JournalOptions& options, uint64_t* missing,
                         std::unique_ptr<RunJournal>* journal);

  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // What the journal holds; the files' ends as of the last state.
  const JournalState& state() const { return state_; }
  const std::string& statePath() const { return statePath_; }
  // Bytes held in memory.
  size_t MemoryBytes() const;

  // The number of the output file `name` (within the result directory),
  // which the run writes to for the first time and whose end is at
  // `offset`, said in the log.
  Status DeclareFile(const std::string& name, uint64_t offset, uint32_t* file);
  // The number of the records of `country` (the line's answer), which go
  // to file number `file`, said in the log.
  Status DeclareTarget(const std::string& country, uint32_t file,
                       uint32_t* target);
  // Line `line`'s record, `length` bytes (its ending included) whose CRC is
  // `crc`, is about to be appended for `target` at `offset` of its file;
  // `unanswered`: DNS left the line without an answer. A failure means the
  // record must not be written. The intents of one append (its records)
  // are made one after another, then committed.
  Status Intend(uint64_t line, uint32_t target, uint64_t offset,
                uint32_t length, uint32_t crc, bool unanswered);
  // Writes what was logged since the last commit to the log in one write:
  // the intents of an append must be there before it begins. A failure
  // means the append must not be made.
  Status CommitLog();
  // The records intended since the last Appended went in whole
  // (`written`), or none of them did.
  void Appended(bool written);
  // The most records the owner may gather before it appends them, for a
  // log of `logBytes`: their intents fit in what the log holds past the
  // point where a state is due, twice over (a state may come due with a
  // gathering's intents in it), with room to spare for the entries that
  // name files and countries.
  static uint64_t IntentRoom(uint64_t logBytes);
  // Line `line` could not be written, for a reason other than a full
  // disk: settled as failed.
  Status Failed(uint64_t line);
  // Line `line` holds no address: settled without a record.
  Status Skip(uint64_t line);
  // The list has `totalLines` non-empty lines.
  Status NoteListEnd(uint64_t totalLines);
  // Adds what the run's part counted apart from its records.
  void AddUnansweredDomains(uint64_t domains) {
    state_.unansweredDomains += domains;
  }

  // Whether a state is due: the log is three quarters full, or
  // checkpointEvery has passed since the last one.
  bool CheckpointDue();
  // Writes a state with everything logged and `files` (by file number).
  // With syncCheckpoints the caller has made the output files durable.
  Status Checkpoint(const std::vector<FileMarks>& files);
  // The last state of this part: finished when the whole list was read
  // (`listRead`) and every line of it settled, none failed.
  Status Close(bool listRead, const std::vector<FileMarks>& files);

 private:
  RunJournal(platform::FileSystem* fs, std::string statePath,
             const JournalOptions& options);

  Status OpenLog();
  // Adds an entry to what the next commit writes.
  Status Log(std::string_view payload);
  Status StartGeneration();
  Status SyncFailedLines();

  platform::FileSystem* const fs_;
  const std::string statePath_;
  const JournalOptions options_;
  JournalState state_;
  std::unique_ptr<platform::FixedLengthFile> log_;
  // The log's bytes up to logUsed_ are written; staged_ follows them, to be
  // written by the next commit.
  uint64_t logUsed_ = 0;
  std::string staged_;
  // Opened at the first failed line.
  std::unique_ptr<platform::WritableFile> failedLines_;
  uint64_t failedCount_ = 0;
  bool failedSinceSync_ = false;
  // The CRC of the generation's bytes, which every entry's CRC goes on from;
  // and a buffer reused from entry to entry.
  uint32_t generationCrc_ = 0;
  journal::Writer payload_;
  struct Pending {
    uint64_t line = 0;
    uint32_t target = 0;
    bool unanswered = false;
  };
  // The records intended and not yet appended.
  std::vector<Pending> pending_;
  std::chrono::steady_clock::time_point lastCheckpoint_;
  bool closed_ = false;
};

}  // namespace velmora

#endif  // VELMORA_OUTPUT_RUN_JOURNAL_H_
