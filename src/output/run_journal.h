// RunJournal: what a run has written, kept in its result directory as it
// goes, so that a later run can tell exactly which lines of which list went
// to which file, and whether the run finished; and so that a run killed at
// any instant (kill -9, a crash) leaves neither half a record that anyone
// takes for whole nor a line written twice once it is resumed.
//
// A journal is two files in the result directory's journal folder
// (kJournalFolder): the state (run-N.run), a checkpoint replaced whole and
// made durable each time, and the log (run-N.log), a mapped file of fixed
// length. Before each record is appended, its intent (the line's number,
// the file, the offset the file ends at, the record's length and CRC) goes
// into the log; the run's appends are serialised under one lock, and a
// write to the mapped log is in the system's cache before the append
// begins, so after the process dies every intent's record is either whole
// in its file (done), or absent or cut short (cut back to the intent's
// offset, and the line not done). Lines without an address are logged as
// settled. When the log fills up or a while has passed, the state takes in
// everything logged (the lines below a mark all settled, a bitmap above
// it, the files' ends and the counts) and the log starts over under a new
// generation, so the journal stays small whatever the list's length.
//
// Power loss. By default nothing waits for the disk (no fsync): a state
// is written to a new file and renamed over the old one, and a process
// killed at any instant leaves the old state or the new one, each with its
// log. After a power loss, though, the system may have written the records
// and the journal only in part and in any order: records of the last
// seconds before it may be missing from their files while the journal
// counts them, or be there twice after a resume, and a state may be lost.
// With syncCheckpoints every state and the rename that puts it in place
// are made durable, every file written to since the last state is made
// durable before the next state is written, and a file's first use is made
// durable in the log at once; then a power loss loses no record a state
// counts, and what the log adds after it is checked record by record
// (length and CRC) against the files, anything past the last record it
// vouches for moved aside. That costs an fsync of every file written to, a
// few times a second at full speed: measured, more than a short run can
// afford (bench/README.md), so it is not the default.
//
// Not thread-safe: the run calls it under outputLock.

#ifndef VELMORA_OUTPUT_RUN_JOURNAL_H_
#define VELMORA_OUTPUT_RUN_JOURNAL_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "output/done_lines.h"
#include "output/journal_codec.h"
#include "output/run_identity.h"
#include "platform/file_system.h"

namespace velmora {

// The folder, in a result directory, of its journals and its lock.
constexpr char kJournalFolder[] = ".velmora";
// The shortest log a run is given.
constexpr uint64_t kMinLogBytes = 64 * 1024;
constexpr uint64_t kUnknownLines = UINT64_MAX;

enum class RunState : uint8_t {
  kUnfinished = 0,
  kFinished = 1,
  // Sorted again from the start (--again) before it was finished: never
  // resumed.
  kAbandoned = 2,
};

// An output file a run wrote to.
struct JournalFile {
  std::string name;  // within the result directory
  uint64_t end = 0;  // where the run's last record in it ends
};

// A country the run wrote lines of, as the resolver named it, and its file.
struct JournalTarget {
  std::string country;
  uint32_t file = 0;  // in JournalState::files
  uint64_t records = 0;
};

// A journal's state: what the run is and what it has done.
struct JournalState {
  ListIdentity list;
  uint64_t rulesFingerprint = 0;
  int32_t modeId = 0;
  std::string modeKey;
  int32_t threads = 0;
  int64_t delayMs = 0;
  int64_t startedAt = 0;  // seconds since 1970
  int64_t updatedAt = 0;  // the last state written
  RunState state = RunState::kUnfinished;
  uint32_t parts = 1;  // the first run and every resume
  uint64_t totalLines = kUnknownLines;  // the list's non-empty lines
  DoneLines done;
  uint64_t written = 0;
  uint64_t noAddress = 0;
  uint64_t unansweredLines = 0;
  uint64_t unansweredDomains = 0;  // counted in each part, summed
  std::vector<JournalFile> files;
  std::vector<JournalTarget> targets;  // in the order first written
  uint64_t generation = 0;  // of the log that follows this state
};

std::string EncodeJournalState(const JournalState& state);
bool DecodeJournalState(const std::string& bytes, JournalState* state);

struct JournalOptions {
  // See above.
  bool syncCheckpoints = false;
  // How often a state is written while records are being written.
  std::chrono::milliseconds checkpointEvery{2000};
  // The log's length: room for the intents between two states (a state is
  // written when it is three quarters full). Measured: past 1 MB, the
  // states saved cost less than the log's own pages to the system's
  // writeback and memory. SortRun gives a short list a shorter one.
  uint64_t logBytes = 1 << 20;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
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
  // Goes on with the unfinished journal at `statePath` for another part of
  // its run; RecoverJournals must have repaired its directory first.
  static Status Continue(platform::FileSystem* fs, const std::string& statePath,
                         const JournalOptions& options,
                         std::unique_ptr<RunJournal>* journal);

  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  const JournalState& state() const { return state_; }
  const std::string& statePath() const { return statePath_; }
  // Bytes held in memory.
  size_t MemoryBytes() const;

  // The journal's number for the records of `country` (the line's answer)
  // that go to the file at `path` (in the result directory), whose end is
  // at `offset`; the first time, the number is given and said in the log.
  Status Target(const std::string& country, const std::string& path,
                uint64_t offset, uint32_t* target);
  // Line `line`'s record, `length` bytes (its ending included) whose CRC is
  // `crc`, is about to be appended for `target` where its file ends,
  // `offset`; `unanswered`: DNS left the line without an answer. A failure
  // means the record must not be written.
  Status Intend(uint64_t line, uint32_t target, uint64_t offset,
                uint32_t length, uint32_t crc, bool unanswered);
  // The intended record went in whole (`written`), or not at all. May
  // write a state; a failure means no more records can be journaled.
  Status Appended(bool written);
  // Line `line` holds no address: settled without a record.
  Status Skip(uint64_t line);
  // The list has `totalLines` non-empty lines.
  Status NoteListEnd(uint64_t totalLines);
  // Adds what the run's part counted apart from its records.
  void AddUnansweredDomains(uint64_t domains) {
    state_.unansweredDomains += domains;
  }
  // The last state of this part: finished (every line settled) or not.
  Status Close(bool finished);

 private:
  RunJournal(platform::FileSystem* fs, std::string resultDirectory,
             std::string statePath, const JournalOptions& options);

  Status OpenLog();
  Status Log(std::string_view payload);
  Status Checkpoint();
  Status WriteState();
  void StartGeneration();
  bool DueForCheckpoint();

  platform::FileSystem* const fs_;
  const std::string resultDirectory_;
  const std::string statePath_;
  const std::string logPath_;
  const JournalOptions options_;
  JournalState state_;
  std::unique_ptr<platform::MappedFile> log_;
  uint64_t logUsed_ = 0;
  std::unordered_map<std::string, uint32_t> fileIds_;    // by path
  std::unordered_map<std::string, uint32_t> targetIds_;  // by country
  // Files written to since the last state, by id.
  std::vector<char> dirty_;
  // The CRC of the generation's bytes, which every entry's CRC goes on from;
  // and buffers reused from entry to entry.
  uint32_t generationCrc_ = 0;
  journal::Writer payload_;
  journal::Writer entry_;
  struct Pending {
    uint64_t line = 0;
    uint32_t target = 0;
    uint64_t end = 0;
    bool unanswered = false;
    bool open = false;
  } pending_;
  uint32_t sinceClockCheck_ = 0;
  std::chrono::steady_clock::time_point lastCheckpoint_;
  bool closed_ = false;
};

// Repairs what killed runs left in the result directory `resultDirectory`,
// before anything appends there: for each unfinished journal whose log
// holds intents, takes them into its state, cuts back a record cut short
// (or the records after one that did not go in whole) and moves aside
// whatever follows its last record that no intent vouches for, kept in a
// file of its own; `*notes` gets a sentence for each such move.
Status RecoverJournals(platform::FileSystem* fs,
                       const std::string& resultDirectory, std::time_t now,
                       std::vector<std::string>* notes);

// A run found in a journal, for deciding what to do with a list.
struct RunSummary {
  std::string statePath;
  std::string resultDirectory;  // ends in the path separator
  JournalState state;  // with each intent of its log taken for a record
  int runNumber = 0;            // N of run-N.run, in its directory
};

// The run whose journal's state is at `statePath`.
Status ReadRunSummary(platform::FileSystem* fs, const std::string& statePath,
                      RunSummary* run);

// The runs whose journals are in result directories under `resultsFolder`
// (down to `levels` folders deep: the result directory template's levels),
// of the list at the absolute path `listPath`, newest first.
std::vector<RunSummary> FindRuns(platform::FileSystem* fs,
                                 const std::string& resultsFolder, int levels,
                                 const std::string& listPath);

// The runs in one result directory, newest first.
std::vector<RunSummary> RunsIn(platform::FileSystem* fs,
                               const std::string& resultDirectory);

// Marks the journal at `statePath` abandoned.
Status AbandonRun(platform::FileSystem* fs, const std::string& statePath,
                  std::time_t now);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_RUN_JOURNAL_H_
