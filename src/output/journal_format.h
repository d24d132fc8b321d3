// The bytes of a run's journal (run_journal.h): its state, the entries of
// its log and its list of failed lines, as they are written and read back.
//
// Reading is one function, DecodeJournal, which takes whatever the three
// files hold and either gives back what they say or refuses them as a
// damaged journal (DecodeJournalState reads the state alone, which tells
// whose run it is). Every line number it takes in is checked against what
// the journal's list can hold (LineBound), so no damage, however it came
// about, makes it hold more than the list asks for.

#ifndef VELMORA_OUTPUT_JOURNAL_FORMAT_H_
#define VELMORA_OUTPUT_JOURNAL_FORMAT_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "output/done_lines.h"
#include "output/journal_codec.h"
#include "output/run_identity.h"

namespace velmora {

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
  // Where the run's first record in it begins (0 in the journals of
  // versions that did not keep it: all of the file may be the run's).
  uint64_t begin = 0;
  // The run's records in it that a later part found gone (removed with the
  // file or cut off with its end) and counted then: not counted again.
  uint64_t gone = 0;
};

// Whether a log goes on from a state.
enum class LogFollows : uint8_t {
  // The state is a part's last word: closed, repaired or abandoned.
  kNo = 0,
  // A part was under way: what it did after the state is in the log, or
  // lost with it.
  kYes = 1,
  // A state of a version that did not say: a log of its generation, when
  // there is one, is taken in.
  kUnknown = 2,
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
  // The lines settled: written, without an address, or failed (the lines
  // the failed-lines file holds, which a resumed run sorts again).
  DoneLines done;
  uint64_t written = 0;
  uint64_t noAddress = 0;
  uint64_t unansweredLines = 0;
  uint64_t unansweredDomains = 0;  // counted in each part, summed
  std::vector<JournalFile> files;
  std::vector<JournalTarget> targets;  // in the order first written
  uint64_t generation = 0;  // of the log that follows this state
  // How many lines the failed-lines file held when this state was
  // written; it may hold more (lines failed since), never fewer.
  uint64_t failedLines = 0;
  LogFollows logFollows = LogFollows::kNo;
};

// One record about to be appended: line `line`'s, for `target`, at
// `offset` of its file, `length` bytes (its ending included) whose CRC is
// `crc`; `unanswered`: DNS left the line without an answer.
struct JournalIntent {
  uint64_t line = 0;
  uint32_t target = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
  uint32_t crc = 0;
  bool unanswered = false;
};

// The state's bytes.
std::string EncodeJournalState(const JournalState& state);

// The log: a header (magic, generation, CRC), then entries, each its
// payload's length, a CRC of the generation and the payload, and the
// payload. An entry of another generation, a torn one or the zeros past
// the last one fail the CRC and end the log.
constexpr uint64_t kLogHeaderBytes = 32;
constexpr uint64_t kLogEntryHeaderBytes = 8;
std::string LogHeader(uint64_t generation);
// What every entry's CRC of a generation goes on from.
uint32_t GenerationCrc(uint64_t generation);

// The payloads of the log's entries.
void EncodeDeclareFile(uint32_t id, uint64_t offset, std::string_view name,
                       journal::Writer* out);
void EncodeDeclareTarget(uint32_t id, uint32_t file, std::string_view country,
                         journal::Writer* out);
void EncodeSkip(uint64_t line, journal::Writer* out);
void EncodeListEnd(uint64_t totalLines, journal::Writer* out);
// An intent's payload, built in place: the one entry of every record.
constexpr size_t kIntentBytes = 1 + 1 + 4 + 8 + 8 + 4 + 4;
void EncodeIntent(const JournalIntent& intent, char (&out)[kIntentBytes]);

// The failed-lines file: each line's number, 8 bytes, little-endian.
constexpr size_t kFailedLineBytes = 8;
void EncodeFailedLine(uint64_t line, char (&out)[kFailedLineBytes]);

// The numbers a journal's lines can have: below the list's count of
// non-empty lines when the journal knows it, else below the list's length
// (each numbered line holds a byte at least).
uint64_t LineBound(const JournalState& state);

// What a journal's files say.
struct DecodedJournal {
  // The state, with what its generation's log adds taken in (files and
  // countries declared, lines without an address, the list's end), except
  // the intents.
  JournalState state;
  // The log's intents by file, in the order logged; an intent at or before
  // an earlier one's offset in the same file replaces it (that one did not
  // go in).
  std::map<uint32_t, std::vector<JournalIntent>> intents;
  // The failed lines, sorted, each once.
  std::vector<uint64_t> failed;
  // The log was of the state's generation: what it says is taken in.
  bool logRead = false;
};

// The longest record a journal's intent can be: the longest line a run
// sorts (1 MiB) and its line break (CR LF).
constexpr uint32_t kMaxRecordBytes = (uint32_t{1} << 20) + 2;

// How far past what its state and log account for a line the log names
// may lie: the lines workers hold (at most one each, and a run has at most
// 1,000 of them) that other lines overtook, with room to spare.
constexpr uint64_t kLinesInHand = uint64_t{1} << 16;

// DecodeJournal's failure: io_error, its message kDamagedJournal followed
// by ": " and why (DamagedJournalReason).
constexpr char kDamagedJournal[] = "a damaged journal";
bool IsDamagedJournal(const Status& status);
// A damaged journal's failure, and the why of one ("a file name that is
// not a plain name of the result directory"); a default for a failure
// that gave none.
Status DamagedJournal(const std::string& reason);
std::string DamagedJournalReason(const Status& status);

// Decodes the bytes of a journal's state alone, with the checks of its own
// figures that DecodeJournal makes: whose run it is and how far it got,
// without what its log adds.
Status DecodeJournalState(std::string_view bytes, JournalState* state);

// Decodes the bytes of a journal's state, its log (empty, or of another
// generation, or after a state that says none follows: nothing to add) and
// its failed-lines file (empty when there is none). A damaged journal: a
// state that is not one; a file name that is not a plain name of the
// result directory (IsPlainFileName); a line number that no line of the
// list can have, or that lies further past the lines the state, the log
// and the failed lines account for than kLinesInHand (so the lines it
// holds take memory in proportion to its files, whatever list it claims);
// a count above the list's lines; a file end or record beyond what a file
// or a line can be; fewer failed lines than the state counted.
Status DecodeJournal(std::string_view state, std::string_view log,
                     std::string_view failed, DecodedJournal* journal);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_JOURNAL_FORMAT_H_
