#include "output/journal_format.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "base/checksum.h"
#include "output/output_files.h"

namespace velmora {

namespace {

// Version 1 had no count of failed lines; its journals are read as having
// none. Versions 1 and 2 kept no id of the list (it is told by its path),
// no file's beginning (all of a file may be the run's) and did not say
// whether a log follows (a log of the state's generation is taken in).
constexpr char kStateMagicV1[] = "VLMJRUN1";
constexpr char kStateMagicV2[] = "VLMJRUN2";
constexpr char kStateMagic[] = "VLMJRUN3";
constexpr char kLogMagic[] = "VLMJLOG1";
constexpr size_t kMagicSize = 8;

enum EntryType : uint8_t {
  kDeclareFile = 1,
  kDeclareTarget = 2,
  kIntent = 3,
  kSkip = 4,
  kListEnd = 5,
};
constexpr uint8_t kUnansweredFlag = 1;

// Why a journal is damaged, each said once.
constexpr char kNotAState[] = "a state that is not a run's state";
constexpr char kForeignName[] =
    "a file name that is not a plain name of the result directory";
constexpr char kLineBeyond[] = "a line number beyond what the list can hold";
constexpr char kLineAhead[] =
    "a line number beyond what its state and log account for";
constexpr char kCountBeyond[] = "a count beyond what the list can hold";
constexpr char kSizeBeyond[] = "a size beyond what a file or a line can be";
// A run's records go after what its last state vouches for in a file (a
// file cut short meanwhile gets a state first), so an intent below that
// would have a repair cut off records the state vouches for.
constexpr char kIntentBelow[] =
    "a record said to go where its state vouches for others";
constexpr char kFailedMissing[] =
    "fewer failed lines than its state counts";

// The largest offset or size a file can have (a signed 64-bit offset on
// every system).
constexpr uint64_t kMaxFileBytes = static_cast<uint64_t>(INT64_MAX);

// What a state or a log holds: nullptr, or why it is damaged.
using Verdict = const char*;

Verdict CheckedFile(const JournalFile& file) {
  if (!IsPlainFileName(file.name)) return kForeignName;
  if (file.end > kMaxFileBytes || file.begin > kMaxFileBytes) {
    return kSizeBeyond;
  }
  return nullptr;
}

Verdict DecodeState(std::string_view bytes, JournalState* state) {
  if (bytes.size() < kMagicSize + 4) return kNotAState;
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  journal::Reader crcIn(bytes.substr(bytes.size() - 4));
  uint32_t crc = 0;
  if (!crcIn.U32(&crc) || Crc32(body) != crc) return kNotAState;
  const std::string_view magic = body.substr(0, kMagicSize);
  const bool v1 = magic == std::string_view(kStateMagicV1, kMagicSize);
  const bool v2 = magic == std::string_view(kStateMagicV2, kMagicSize);
  if (!v1 && !v2 && magic != std::string_view(kStateMagic, kMagicSize)) {
    return kNotAState;
  }
  const bool v3 = !v1 && !v2;
  journal::Reader in(body.substr(kMagicSize));
  JournalState s;
  uint32_t modeId = 0, threads = 0, files = 0, targets = 0;
  uint8_t runState = 0;
  std::string done;
  if (!in.Text(&s.list.path) || !in.U64(&s.list.size) ||
      !in.I64(&s.list.modifiedNs) || !in.U64(&s.list.checksum)) {
    return kNotAState;
  }
  if (v3) {
    uint8_t known = 0;
    platform::FileId id;
    if (!in.U8(&known) || known > 1 || !in.U64(&id.device) ||
        !in.U64(&id.index)) {
      return kNotAState;
    }
    if (known == 1) s.list.id = id;
  }
  if (!in.U64(&s.rulesFingerprint) || !in.U32(&modeId) ||
      !in.Text(&s.modeKey) || !in.U32(&threads) || !in.I64(&s.delayMs) ||
      !in.I64(&s.startedAt) || !in.I64(&s.updatedAt) || !in.U8(&runState) ||
      runState > 2 || !in.U32(&s.parts) || !in.U64(&s.totalLines) ||
      !in.Text(&done) || !s.done.Decode(done) || !in.U64(&s.written) ||
      !in.U64(&s.noAddress) || !in.U64(&s.unansweredLines) ||
      !in.U64(&s.unansweredDomains) || !in.U32(&files) ||
      files > in.left() / (v3 ? 28 : 12)) {
    return kNotAState;
  }
  s.modeId = static_cast<int32_t>(modeId);
  s.threads = static_cast<int32_t>(threads);
  s.state = static_cast<RunState>(runState);
  for (uint32_t i = 0; i < files; ++i) {
    JournalFile file;
    if (!in.Text(&file.name) || !in.U64(&file.end)) return kNotAState;
    if (v3 && (!in.U64(&file.begin) || !in.U64(&file.gone))) {
      return kNotAState;
    }
    if (Verdict v = CheckedFile(file)) return v;
    s.files.push_back(file);
  }
  if (!in.U32(&targets) || targets > in.left() / 16) return kNotAState;
  for (uint32_t i = 0; i < targets; ++i) {
    JournalTarget target;
    if (!in.Text(&target.country) || !in.U32(&target.file) ||
        !in.U64(&target.records) || target.file >= s.files.size()) {
      return kNotAState;
    }
    s.targets.push_back(target);
  }
  if (!in.U64(&s.generation)) return kNotAState;
  if (!v1 && !in.U64(&s.failedLines)) return kNotAState;
  s.logFollows = LogFollows::kUnknown;
  if (v3) {
    uint8_t follows = 0;
    if (!in.U8(&follows) || follows > 2) return kNotAState;
    s.logFollows = static_cast<LogFollows>(follows);
  }
  if (!in.done()) return kNotAState;
  *state = std::move(s);
  return nullptr;
}

// The state's counts, each of lines of the list (or, for the domains DNS
// left unanswered, of lines of each part), within what the list holds.
Verdict CheckCounts(const JournalState& s) {
  const uint64_t bound = LineBound(s);
  for (const uint64_t count : {s.written, s.noAddress, s.unansweredLines,
                               s.failedLines}) {
    if (count > bound) return kCountBeyond;
  }
  for (const JournalTarget& target : s.targets) {
    if (target.records > bound) return kCountBeyond;
  }
  const uint64_t parts = std::max<uint32_t>(s.parts, 1);
  if (bound != 0 && s.unansweredDomains / parts > bound) return kCountBeyond;
  if (bound == 0 && s.unansweredDomains != 0) return kCountBeyond;
  return nullptr;
}

// Takes in the entries of `log` (of the state's generation) that come
// before its first torn or foreign one; why it is damaged when one of them
// holds what no line, file or record of the list can be. `failedCount`:
// the lines the failed-lines file holds.
Verdict DecodeLog(std::string_view log, uint64_t failedCount,
                  DecodedJournal* journal) {
  JournalState* state = &journal->state;
  if (log.size() < kLogHeaderBytes ||
      log.substr(0, kLogHeaderBytes) != LogHeader(state->generation)) {
    return nullptr;
  }
  journal->logRead = true;
  const uint32_t seed = GenerationCrc(state->generation);
  uint64_t bound = LineBound(*state);
  // Each line a run settles after its state is written is one entry of
  // the log or one failed line; the others it holds are in workers' hands.
  // A line further on is none of these, and would only make the lines
  // settled take memory for nothing.
  uint64_t ahead = state->done.End() + failedCount + kLinesInHand;
  const auto checkLine = [&bound, &ahead](uint64_t line) -> Verdict {
    if (line >= bound) return kLineBeyond;
    if (line >= ahead) return kLineAhead;
    return nullptr;
  };
  uint64_t at = kLogHeaderBytes;
  while (at + kLogEntryHeaderBytes <= log.size()) {
    journal::Reader head(log.substr(at, kLogEntryHeaderBytes));
    uint32_t size = 0, crc = 0;
    head.U32(&size);
    head.U32(&crc);
    if (size == 0 || size > log.size() - at - kLogEntryHeaderBytes) break;
    const std::string_view payload =
        log.substr(at + kLogEntryHeaderBytes, size);
    if (Crc32(payload, seed) != crc) break;
    at += kLogEntryHeaderBytes + size;
    ++ahead;
    journal::Reader in(payload);
    uint8_t type = 0;
    in.U8(&type);
    if (type == kDeclareFile) {
      uint32_t id = 0;
      JournalFile file;
      if (in.U32(&id) && in.U64(&file.end) && in.Text(&file.name)) {
        // Declared at the run's first record in it: it begins there.
        file.begin = file.end;
        if (Verdict v = CheckedFile(file)) return v;
        if (id == state->files.size()) state->files.push_back(file);
      }
    } else if (type == kDeclareTarget) {
      uint32_t id = 0;
      JournalTarget target;
      if (in.U32(&id) && in.U32(&target.file) && in.Text(&target.country) &&
          id == state->targets.size() && target.file < state->files.size()) {
        state->targets.push_back(target);
      }
    } else if (type == kIntent) {
      JournalIntent intent;
      uint8_t flags = 0;
      if (in.U8(&flags) && in.U32(&intent.target) && in.U64(&intent.line) &&
          in.U64(&intent.offset) && in.U32(&intent.length) &&
          in.U32(&intent.crc) && intent.target < state->targets.size()) {
        if (Verdict v = checkLine(intent.line)) return v;
        if (intent.length > kMaxRecordBytes ||
            (intent.length > 2 && intent.length - 2 > state->list.size) ||
            intent.offset > kMaxFileBytes - intent.length) {
          return kSizeBeyond;
        }
        const uint32_t file = state->targets[intent.target].file;
        if (intent.offset < state->files[file].end) return kIntentBelow;
        intent.unanswered = (flags & kUnansweredFlag) != 0;
        std::vector<JournalIntent>& chain = journal->intents[file];
        while (!chain.empty() && chain.back().offset >= intent.offset) {
          chain.pop_back();
        }
        chain.push_back(intent);
      }
    } else if (type == kSkip) {
      uint64_t line = 0;
      if (in.U64(&line)) {
        if (Verdict v = checkLine(line)) return v;
        if (!state->done.Contains(line)) {
          state->done.Mark(line);
          ++state->noAddress;
        }
      }
    } else if (type == kListEnd) {
      uint64_t total = 0;
      if (in.U64(&total)) {
        if (total > state->list.size || total < state->done.End()) {
          return kCountBeyond;
        }
        state->totalLines = total;
        bound = LineBound(*state);
      }
    }
  }
  return nullptr;
}

}  // namespace

std::string EncodeJournalState(const JournalState& state) {
  journal::Writer out;
  out.Bytes(std::string_view(kStateMagic, kMagicSize));
  out.Text(state.list.path).U64(state.list.size).I64(state.list.modifiedNs)
      .U64(state.list.checksum);
  const platform::FileId id = state.list.id.value_or(platform::FileId());
  out.U8(state.list.id ? 1 : 0).U64(id.device).U64(id.index);
  out.U64(state.rulesFingerprint).U32(static_cast<uint32_t>(state.modeId))
      .Text(state.modeKey);
  out.U32(static_cast<uint32_t>(state.threads)).I64(state.delayMs);
  out.I64(state.startedAt).I64(state.updatedAt);
  out.U8(static_cast<uint8_t>(state.state)).U32(state.parts);
  out.U64(state.totalLines);
  out.Text(state.done.Encode());
  out.U64(state.written).U64(state.noAddress).U64(state.unansweredLines)
      .U64(state.unansweredDomains);
  out.U32(static_cast<uint32_t>(state.files.size()));
  for (const JournalFile& file : state.files) {
    out.Text(file.name).U64(file.end).U64(file.begin).U64(file.gone);
  }
  out.U32(static_cast<uint32_t>(state.targets.size()));
  for (const JournalTarget& target : state.targets) {
    out.Text(target.country).U32(target.file).U64(target.records);
  }
  out.U64(state.generation);
  out.U64(state.failedLines);
  out.U8(static_cast<uint8_t>(state.logFollows));
  out.U32(Crc32(out.bytes()));
  return out.Take();
}

std::string LogHeader(uint64_t generation) {
  journal::Writer out;
  out.Bytes(std::string_view(kLogMagic, kMagicSize)).U64(generation);
  out.U32(Crc32(out.bytes()));
  std::string header = out.Take();
  header.resize(kLogHeaderBytes, '\0');
  return header;
}

uint32_t GenerationCrc(uint64_t generation) {
  journal::Writer seed;
  seed.U64(generation);
  return Crc32(seed.bytes());
}

void EncodeDeclareFile(uint32_t id, uint64_t offset, std::string_view name,
                       journal::Writer* out) {
  out->Clear().U8(kDeclareFile).U32(id).U64(offset).Text(name);
}

void EncodeDeclareTarget(uint32_t id, uint32_t file, std::string_view country,
                         journal::Writer* out) {
  out->Clear().U8(kDeclareTarget).U32(id).U32(file).Text(country);
}

void EncodeSkip(uint64_t line, journal::Writer* out) {
  out->Clear().U8(kSkip).U64(line);
}

void EncodeListEnd(uint64_t totalLines, journal::Writer* out) {
  out->Clear().U8(kListEnd).U64(totalLines);
}

void EncodeIntent(const JournalIntent& intent, char (&out)[kIntentBytes]) {
  char* at = out;
  const auto put = [&at](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<char>(value >> (8 * i));
  };
  put(kIntent, 1);
  put(intent.unanswered ? kUnansweredFlag : 0, 1);
  put(intent.target, 4);
  put(intent.line, 8);
  put(intent.offset, 8);
  put(intent.length, 4);
  put(intent.crc, 4);
}

void EncodeFailedLine(uint64_t line, char (&out)[kFailedLineBytes]) {
  for (size_t i = 0; i < kFailedLineBytes; ++i) {
    out[i] = static_cast<char>(line >> (8 * i));
  }
}

bool IsDamagedJournal(const Status& status) {
  return !status.ok() && status.code() == std::errc::io_error &&
         status.message().compare(0, sizeof kDamagedJournal - 1,
                                  kDamagedJournal) == 0;
}

Status DamagedJournal(const std::string& reason) {
  return Status::SystemError(std::make_error_code(std::errc::io_error),
                             std::string(kDamagedJournal) + ": " + reason);
}

std::string DamagedJournalReason(const Status& status) {
  const size_t prefix = sizeof kDamagedJournal - 1 + 2;
  if (status.message().size() > prefix) return status.message().substr(prefix);
  return "its files cannot be read as a run's journal";
}

uint64_t LineBound(const JournalState& state) {
  return std::min(state.totalLines, state.list.size);
}

Status DecodeJournalState(std::string_view bytes, JournalState* state) {
  *state = JournalState();
  JournalState s;
  if (Verdict v = DecodeState(bytes, &s)) return DamagedJournal(v);
  if (s.totalLines != kUnknownLines && s.totalLines > s.list.size) {
    return DamagedJournal(kCountBeyond);
  }
  const uint64_t bound = LineBound(s);
  if (s.done.low() > bound || s.done.End() > bound) {
    return DamagedJournal(kLineBeyond);
  }
  if (Verdict v = CheckCounts(s)) return DamagedJournal(v);
  *state = std::move(s);
  return Status::Ok();
}

Status DecodeJournal(std::string_view state, std::string_view log,
                     std::string_view failed, DecodedJournal* journal) {
  *journal = DecodedJournal();
  DecodedJournal read;
  if (Status s = DecodeJournalState(state, &read.state); !s.ok()) return s;
  const JournalState& s = read.state;
  // A torn last number is no line yet.
  const size_t count = failed.size() / kFailedLineBytes;
  // A part's last word has no log after it: one left behind is stale.
  if (s.logFollows != LogFollows::kNo) {
    if (Verdict v = DecodeLog(log, count, &read)) return DamagedJournal(v);
  }
  if (Verdict v = CheckCounts(s)) return DamagedJournal(v);
  if (count < s.failedLines) return DamagedJournal(kFailedMissing);
  const uint64_t failedBound = LineBound(s);
  read.failed.reserve(count);
  journal::Reader in(failed);
  for (size_t i = 0; i < count; ++i) {
    uint64_t line = 0;
    in.U64(&line);
    if (line >= failedBound) return DamagedJournal(kLineBeyond);
    read.failed.push_back(line);
  }
  std::sort(read.failed.begin(), read.failed.end());
  read.failed.erase(std::unique(read.failed.begin(), read.failed.end()),
                    read.failed.end());
  *journal = std::move(read);
  return Status::Ok();
}

}  // namespace velmora
