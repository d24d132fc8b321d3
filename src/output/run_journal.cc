#include "output/run_journal.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/checksum.h"
#include "output/fragments.h"
#include "output/journal_codec.h"

namespace velmora {

namespace {

constexpr char kStateMagic[] = "VLMJRUN1";
constexpr char kLogMagic[] = "VLMJLOG1";
constexpr size_t kMagicSize = 8;
// The log's header: magic, generation, CRC; the entries follow.
constexpr uint64_t kLogHeader = 32;
// Each entry: its payload's length, a CRC of the generation and the
// payload, then the payload. An entry of another generation, a torn one or
// the zeros past the last one fail the CRC and end the log.
constexpr uint64_t kEntryHeader = 8;
constexpr char kStateSuffix[] = ".run";
constexpr char kLogSuffix[] = ".log";

// An intent's payload: type, flags, target, line, offset, length, CRC.
constexpr size_t kIntentBytes = 1 + 1 + 4 + 8 + 8 + 4 + 4;

enum EntryType : uint8_t {
  kDeclareFile = 1,
  kDeclareTarget = 2,
  kIntent = 3,
  kSkip = 4,
  kListEnd = 5,
};
constexpr uint8_t kUnansweredFlag = 1;

// How often (in records) the clock is read for the time between states.
constexpr uint32_t kClockCheckEvery = 256;

std::string Sep() { return std::string(1, platform::kPathSeparator); }

std::string JournalFolder(const std::string& resultDirectory) {
  return resultDirectory + kJournalFolder + Sep();
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string LogPathOf(const std::string& statePath) {
  return statePath.substr(0, statePath.size() - (sizeof kStateSuffix - 1)) +
         kLogSuffix;
}

uint32_t EntryCrc(uint64_t generation, std::string_view payload) {
  journal::Writer seed;
  seed.U64(generation);
  return Crc32(payload, Crc32(seed.bytes()));
}

std::string LogHeader(uint64_t generation) {
  journal::Writer out;
  out.Bytes(std::string_view(kLogMagic, kMagicSize)).U64(generation);
  out.U32(Crc32(out.bytes()));
  std::string header = out.Take();
  header.resize(kLogHeader, '\0');
  return header;
}

struct Intent {
  uint64_t line = 0;
  uint32_t target = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
  uint32_t crc = 0;
  bool unanswered = false;
};

// What a log of `generation` says, applied to `state` except its intents,
// which come back per file in the order logged (an intent at or before an
// earlier one's offset in the same file replaces it: that one did not go
// in). Empty `log`, another generation or a damaged header: nothing.
std::map<uint32_t, std::vector<Intent>> ReadLog(std::string_view log,
                                                JournalState* state) {
  std::map<uint32_t, std::vector<Intent>> intents;
  if (log.size() < kLogHeader ||
      log.substr(0, kLogHeader) != LogHeader(state->generation)) {
    return intents;
  }
  uint64_t at = kLogHeader;
  while (at + kEntryHeader <= log.size()) {
    journal::Reader head(log.substr(at, kEntryHeader));
    uint32_t size = 0, crc = 0;
    head.U32(&size);
    head.U32(&crc);
    if (size == 0 || size > log.size() - at - kEntryHeader) break;
    const std::string_view payload = log.substr(at + kEntryHeader, size);
    if (EntryCrc(state->generation, payload) != crc) break;
    at += kEntryHeader + size;
    journal::Reader in(payload);
    uint8_t type = 0;
    in.U8(&type);
    if (type == kDeclareFile) {
      uint32_t id = 0;
      JournalFile file;
      if (in.U32(&id) && in.U64(&file.end) && in.Text(&file.name) &&
          id == state->files.size()) {
        state->files.push_back(file);
      }
    } else if (type == kDeclareTarget) {
      uint32_t id = 0;
      JournalTarget target;
      if (in.U32(&id) && in.U32(&target.file) && in.Text(&target.country) &&
          id == state->targets.size() && target.file < state->files.size()) {
        state->targets.push_back(target);
      }
    } else if (type == kIntent) {
      Intent intent;
      uint8_t flags = 0;
      if (in.U8(&flags) && in.U32(&intent.target) && in.U64(&intent.line) &&
          in.U64(&intent.offset) && in.U32(&intent.length) &&
          in.U32(&intent.crc) && intent.target < state->targets.size()) {
        intent.unanswered = (flags & kUnansweredFlag) != 0;
        std::vector<Intent>& chain = intents[state->targets[intent.target].file];
        while (!chain.empty() && chain.back().offset >= intent.offset) {
          chain.pop_back();
        }
        chain.push_back(intent);
      }
    } else if (type == kSkip) {
      uint64_t line = 0;
      if (in.U64(&line) && !state->done.Contains(line)) {
        state->done.Mark(line);
        ++state->noAddress;
      }
    } else if (type == kListEnd) {
      uint64_t total = 0;
      if (in.U64(&total)) state->totalLines = total;
    }
  }
  return intents;
}

// Takes every intent in as if its record were whole, without looking at
// the files: for a summary of a run, which must not open files another
// run may be appending to (on Windows a file is its appender's alone).
void CountIntents(const std::map<uint32_t, std::vector<Intent>>& intents,
                  JournalState* state) {
  for (const auto& [fileId, chain] : intents) {
    for (const Intent& intent : chain) {
      if (state->done.Contains(intent.line)) continue;
      state->done.Mark(intent.line);
      ++state->targets[intent.target].records;
      ++state->written;
      if (intent.unanswered) ++state->unansweredLines;
    }
  }
}

// Takes in the intents whose records are whole in their files, cuts back
// what did not go in whole and moves aside what no intent vouches for.
Status ApplyIntents(platform::FileSystem* fs, const std::string& directory,
                    const std::map<uint32_t, std::vector<Intent>>& intents,
                    JournalState* state, std::vector<std::string>* notes) {
  for (const auto& [fileId, chain] : intents) {
    JournalFile& file = state->files[fileId];
    const std::string path = directory + file.name;
    std::unique_ptr<platform::WritableFile> handle;
    platform::FileInfo info;
    if (!fs->Stat(path, &info).ok() ||
        info.kind != platform::FileKind::kRegular) {
      continue;  // nothing there: none of the intents went in
    }
    if (Status s = fs->OpenForAppend(path, &handle); !s.ok()) return s;
    uint64_t size = 0;
    if (Status s = handle->Size(&size); !s.ok()) return s;
    uint64_t end = file.end;
    bool cut = false;
    std::string bytes;
    for (const Intent& intent : chain) {
      bytes.resize(intent.length);
      size_t got = 0;
      const bool whole =
          intent.offset + intent.length <= size &&
          handle->ReadAt(intent.offset, intent.length, bytes.data(), &got)
              .ok() &&
          got == intent.length && Crc32(bytes) == intent.crc;
      if (!whole) {
        end = intent.offset;
        cut = true;
        break;
      }
      end = intent.offset + intent.length;
      JournalTarget& target = state->targets[intent.target];
      if (!state->done.Contains(intent.line)) {
        state->done.Mark(intent.line);
        ++target.records;
        ++state->written;
        if (intent.unanswered) ++state->unansweredLines;
      }
    }
    file.end = end;
    if (size <= end) continue;
    if (cut) {
      // This run's own record cut short, and what it appended after it:
      // the lines are not settled and go out again.
      if (Status s = handle->Truncate(end); !s.ok()) return s;
    } else {
      handle.reset();
      std::string movedTo;
      if (Status s = MoveFragmentAside(fs, path, end, &movedTo); !s.ok()) {
        return s;
      }
      notes->push_back("\"" + file.name + "\" ended in " +
                       std::to_string(size - end) +
                       " bytes that no record of the run vouches for: they "
                       "were moved to \"" +
                       movedTo + "\".");
    }
  }
  return Status::Ok();
}

Status ReadState(platform::FileSystem* fs, const std::string& path,
                 JournalState* state) {
  std::string bytes;
  if (Status s = platform::ReadWholeFile(fs, path, &bytes); !s.ok()) return s;
  if (!DecodeJournalState(bytes, state)) {
    return Status::SystemError(std::make_error_code(std::errc::io_error),
                               "a damaged journal");
  }
  return Status::Ok();
}

Status WriteStateFile(platform::FileSystem* fs, const std::string& path,
                      const JournalState& state, bool durable) {
  return platform::ReplaceFileContents(
      fs, path, EncodeJournalState(state),
      durable ? platform::Durability::kDurable : platform::Durability::kCached);
}

// The N of a "run-N.run" name, or 0.
int RunNumberOf(const std::string& name) {
  constexpr char kPrefix[] = "run-";
  if (name.rfind(kPrefix, 0) != 0 || !EndsWith(name, kStateSuffix)) return 0;
  const std::string digits = name.substr(
      sizeof kPrefix - 1, name.size() - (sizeof kPrefix - 1) -
                              (sizeof kStateSuffix - 1));
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(digits);
}

}  // namespace

std::string EncodeJournalState(const JournalState& state) {
  journal::Writer out;
  out.Bytes(std::string_view(kStateMagic, kMagicSize));
  out.Text(state.list.path).U64(state.list.size).I64(state.list.modifiedNs)
      .U64(state.list.checksum);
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
  for (const JournalFile& file : state.files) out.Text(file.name).U64(file.end);
  out.U32(static_cast<uint32_t>(state.targets.size()));
  for (const JournalTarget& target : state.targets) {
    out.Text(target.country).U32(target.file).U64(target.records);
  }
  out.U64(state.generation);
  out.U32(Crc32(out.bytes()));
  return out.Take();
}

bool DecodeJournalState(const std::string& bytes, JournalState* state) {
  if (bytes.size() < kMagicSize + 4) return false;
  const std::string_view body(bytes.data(), bytes.size() - 4);
  journal::Reader crcIn(std::string_view(bytes).substr(bytes.size() - 4));
  uint32_t crc = 0;
  if (!crcIn.U32(&crc) || Crc32(body) != crc ||
      body.substr(0, kMagicSize) != std::string_view(kStateMagic, kMagicSize)) {
    return false;
  }
  journal::Reader in(body.substr(kMagicSize));
  JournalState s;
  uint32_t modeId = 0, threads = 0, files = 0, targets = 0;
  uint8_t runState = 0;
  std::string done;
  if (!in.Text(&s.list.path) || !in.U64(&s.list.size) ||
      !in.I64(&s.list.modifiedNs) || !in.U64(&s.list.checksum) ||
      !in.U64(&s.rulesFingerprint) || !in.U32(&modeId) || !in.Text(&s.modeKey) ||
      !in.U32(&threads) || !in.I64(&s.delayMs) || !in.I64(&s.startedAt) ||
      !in.I64(&s.updatedAt) || !in.U8(&runState) || runState > 2 ||
      !in.U32(&s.parts) || !in.U64(&s.totalLines) || !in.Text(&done) ||
      !s.done.Decode(done) || !in.U64(&s.written) || !in.U64(&s.noAddress) ||
      !in.U64(&s.unansweredLines) || !in.U64(&s.unansweredDomains) ||
      !in.U32(&files) || files > in.left() / 12) {
    return false;
  }
  s.modeId = static_cast<int32_t>(modeId);
  s.threads = static_cast<int32_t>(threads);
  s.state = static_cast<RunState>(runState);
  for (uint32_t i = 0; i < files; ++i) {
    JournalFile file;
    if (!in.Text(&file.name) || !in.U64(&file.end)) return false;
    s.files.push_back(file);
  }
  if (!in.U32(&targets) || targets > in.left() / 16) return false;
  for (uint32_t i = 0; i < targets; ++i) {
    JournalTarget target;
    if (!in.Text(&target.country) || !in.U32(&target.file) ||
        !in.U64(&target.records) || target.file >= s.files.size()) {
      return false;
    }
    s.targets.push_back(target);
  }
  if (!in.U64(&s.generation) || !in.done()) return false;
  *state = std::move(s);
  return true;
}

RunJournal::RunJournal(platform::FileSystem* fs, std::string resultDirectory,
                       std::string statePath, const JournalOptions& options)
    : fs_(fs),
      resultDirectory_(std::move(resultDirectory)),
      statePath_(std::move(statePath)),
      logPath_(LogPathOf(statePath_)),
      options_(options),
      lastCheckpoint_(std::chrono::steady_clock::now()) {}

RunJournal::~RunJournal() = default;

Status RunJournal::Create(platform::FileSystem* fs,
                          const std::string& resultDirectory, JournalState state,
                          const JournalOptions& options,
                          std::unique_ptr<RunJournal>* journal) {
  journal->reset();
  const std::string folder = JournalFolder(resultDirectory);
  platform::FileInfo info;
  if (Status s = fs->Stat(folder, &info); !s.ok()) return s;
  if (info.kind == platform::FileKind::kNone) {
    if (Status s = fs->MakeDirectory(folder); !s.ok()) return s;
  }
  // The next free number: a run's journal is never written over.
  std::vector<std::string> names;
  if (Status s = fs->ListDirectory(folder, &names); !s.ok()) return s;
  int number = 0;
  for (const std::string& name : names) number = std::max(number, RunNumberOf(name));
  const std::string path =
      folder + "run-" + std::to_string(number + 1) + kStateSuffix;
  std::unique_ptr<RunJournal> made(
      new RunJournal(fs, resultDirectory, path, options));
  made->state_ = std::move(state);
  made->state_.startedAt = made->state_.updatedAt = options.now();
  made->state_.state = RunState::kUnfinished;
  made->state_.generation = 1;
  if (Status s = made->WriteState(); !s.ok()) return s;
  if (Status s = made->OpenLog(); !s.ok()) return s;
  *journal = std::move(made);
  return Status::Ok();
}

Status RunJournal::Continue(platform::FileSystem* fs,
                            const std::string& statePath,
                            const JournalOptions& options,
                            std::unique_ptr<RunJournal>* journal) {
  journal->reset();
  const std::string folder =
      statePath.substr(0, statePath.find_last_of(platform::kPathSeparator) + 1);
  const std::string resultDirectory = folder.substr(
      0, folder.size() - (sizeof kJournalFolder - 1) - 1);
  std::unique_ptr<RunJournal> made(
      new RunJournal(fs, resultDirectory, statePath, options));
  if (Status s = ReadState(fs, statePath, &made->state_); !s.ok()) return s;
  for (uint32_t i = 0; i < made->state_.files.size(); ++i) {
    JournalFile& file = made->state_.files[i];
    made->fileIds_[platform::SameFileKey(resultDirectory + file.name)] = i;
    // Other runs may have appended since this one's last part: this part's
    // records begin after whatever is there now.
    platform::FileInfo info;
    if (fs->Stat(resultDirectory + file.name, &info).ok() &&
        info.kind == platform::FileKind::kRegular) {
      file.end = info.size;
    }
  }
  for (uint32_t i = 0; i < made->state_.targets.size(); ++i) {
    made->targetIds_.emplace(made->state_.targets[i].country, i);
  }
  made->dirty_.assign(made->state_.files.size(), 0);
  ++made->state_.parts;
  // A new generation: whatever an older log of this journal holds is not
  // read again.
  ++made->state_.generation;
  made->state_.updatedAt = options.now();
  if (Status s = made->WriteState(); !s.ok()) return s;
  if (Status s = made->OpenLog(); !s.ok()) return s;
  *journal = std::move(made);
  return Status::Ok();
}

size_t RunJournal::MemoryBytes() const {
  size_t bytes = state_.done.MemoryBytes();
  for (const JournalFile& file : state_.files) bytes += file.name.size() + 64;
  for (const JournalTarget& target : state_.targets) {
    bytes += target.country.size() + 64;
  }
  return bytes;
}

Status RunJournal::OpenLog() {
  if (Status s = fs_->OpenMapped(logPath_, options_.logBytes, &log_); !s.ok()) {
    return s;
  }
  StartGeneration();
  return Status::Ok();
}

void RunJournal::StartGeneration() {
  // Entries left from an earlier generation fail their CRC under this one.
  log_->Write(0, LogHeader(state_.generation));
  logUsed_ = kLogHeader;
  journal::Writer seed;
  seed.U64(state_.generation);
  generationCrc_ = Crc32(seed.bytes());
}

Status RunJournal::Log(std::string_view payload) {
  const uint64_t size = kEntryHeader + payload.size();
  if (logUsed_ + size > log_->Length()) {
    if (Status s = Checkpoint(); !s.ok()) return s;
    if (logUsed_ + size > log_->Length()) {
      return Status::SystemError(std::make_error_code(std::errc::file_too_large),
                                 "a journal entry larger than the log");
    }
  }
  char entry[kEntryHeader + kIntentBytes];
  std::string_view bytes;
  const uint32_t crc = Crc32(payload, generationCrc_);
  if (payload.size() <= kIntentBytes) {
    // An intent, most of the time: no buffer to grow.
    for (int i = 0; i < 4; ++i) {
      entry[i] = static_cast<char>(payload.size() >> (8 * i));
      entry[4 + i] = static_cast<char>(crc >> (8 * i));
    }
    std::memcpy(entry + kEntryHeader, payload.data(), payload.size());
    bytes = std::string_view(entry, size);
  } else {
    entry_.Clear().U32(static_cast<uint32_t>(payload.size())).U32(crc).Bytes(
        payload);
    bytes = entry_.bytes();
  }
  log_->Write(logUsed_, bytes);
  logUsed_ += size;
  return Status::Ok();
}

Status RunJournal::Target(const std::string& country, const std::string& path,
                          uint64_t offset, uint32_t* target) {
  const std::string key = platform::SameFileKey(path);
  auto file = fileIds_.find(key);
  if (file == fileIds_.end()) {
    const uint32_t id = static_cast<uint32_t>(state_.files.size());
    std::string name = path;
    if (name.compare(0, resultDirectory_.size(), resultDirectory_) == 0) {
      name.erase(0, resultDirectory_.size());
    }
    state_.files.push_back(JournalFile{name, offset});
    dirty_.push_back(0);
    file = fileIds_.emplace(key, id).first;
    payload_.Clear().U8(kDeclareFile).U32(id).U64(offset).Text(name);
    if (Status s = Log(payload_.bytes()); !s.ok()) return s;
    // Everything the run writes to this file from now on is looked at by
    // the next recovery; a power loss must not hide the file from it.
    if (options_.syncCheckpoints) {
      if (Status s = log_->Sync(); !s.ok()) return s;
    }
  }
  auto found = targetIds_.find(country);
  if (found == targetIds_.end()) {
    const uint32_t id = static_cast<uint32_t>(state_.targets.size());
    state_.targets.push_back(JournalTarget{country, file->second, 0});
    found = targetIds_.emplace(country, id).first;
    payload_.Clear().U8(kDeclareTarget).U32(id).U32(file->second).Text(country);
    if (Status s = Log(payload_.bytes()); !s.ok()) return s;
  }
  *target = found->second;
  return Status::Ok();
}

Status RunJournal::Intend(uint64_t line, uint32_t target, uint64_t offset,
                          uint32_t length, uint32_t crc, bool unanswered) {
  pending_.open = false;
  // Built in place: this is the one entry of every record.
  char payload[kIntentBytes];
  char* out = payload;
  const auto put = [&out](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<char>(value >> (8 * i));
  };
  put(kIntent, 1);
  put(unanswered ? kUnansweredFlag : 0, 1);
  put(target, 4);
  put(line, 8);
  put(offset, 8);
  put(length, 4);
  put(crc, 4);
  if (Status s = Log(std::string_view(payload, sizeof payload)); !s.ok()) {
    return s;
  }
  dirty_[state_.targets[target].file] = 1;
  pending_ = Pending{line, target, offset + length, unanswered, true};
  return Status::Ok();
}

Status RunJournal::Appended(bool written) {
  if (!pending_.open) return Status::Ok();
  pending_.open = false;
  if (written && !state_.done.Contains(pending_.line)) {
    state_.done.Mark(pending_.line);
    JournalTarget& target = state_.targets[pending_.target];
    ++target.records;
    state_.files[target.file].end = pending_.end;
    ++state_.written;
    if (pending_.unanswered) ++state_.unansweredLines;
  }
  if (DueForCheckpoint()) return Checkpoint();
  return Status::Ok();
}

Status RunJournal::Skip(uint64_t line) {
  payload_.Clear().U8(kSkip).U64(line);
  if (Status s = Log(payload_.bytes()); !s.ok()) return s;
  if (!state_.done.Contains(line)) {
    state_.done.Mark(line);
    ++state_.noAddress;
  }
  if (DueForCheckpoint()) return Checkpoint();
  return Status::Ok();
}

Status RunJournal::NoteListEnd(uint64_t totalLines) {
  state_.totalLines = totalLines;
  payload_.Clear().U8(kListEnd).U64(totalLines);
  return Log(payload_.bytes());
}

bool RunJournal::DueForCheckpoint() {
  if (logUsed_ * 4 >= log_->Length() * 3) return true;
  if (++sinceClockCheck_ < kClockCheckEvery) return false;
  sinceClockCheck_ = 0;
  return std::chrono::steady_clock::now() - lastCheckpoint_ >=
         options_.checkpointEvery;
}

Status RunJournal::Checkpoint() {
  if (options_.syncCheckpoints) {
    for (uint32_t id = 0; id < dirty_.size(); ++id) {
      if (!dirty_[id]) continue;
      std::unique_ptr<platform::WritableFile> file;
      // A file that refuses to be opened now (made read-only since) takes
      // no more records; what it holds is on its way to the disk all the
      // same, only not waited for.
      if (!fs_->OpenForAppend(resultDirectory_ + state_.files[id].name, &file)
               .ok()) {
        continue;
      }
      Status s = file->Sync();
      if (s.ok()) s = file->Close();
      if (!s.ok()) return s;
    }
  }
  ++state_.generation;
  state_.updatedAt = options_.now();
  if (Status s = WriteState(); !s.ok()) {
    --state_.generation;
    return s;
  }
  std::fill(dirty_.begin(), dirty_.end(), 0);
  StartGeneration();
  lastCheckpoint_ = std::chrono::steady_clock::now();
  sinceClockCheck_ = 0;
  return Status::Ok();
}

Status RunJournal::WriteState() {
  return WriteStateFile(fs_, statePath_, state_, options_.syncCheckpoints);
}

Status RunJournal::Close(bool finished) {
  if (closed_) return Status::Ok();
  closed_ = true;
  state_.state = finished ? RunState::kFinished : RunState::kUnfinished;
  Status status = Checkpoint();
  log_.reset();
  // The state holds everything now; a log left behind would be of an old
  // generation and never read.
  if (status.ok()) (void)fs_->RemoveFile(logPath_);
  return status;
}

Status RecoverJournals(platform::FileSystem* fs,
                       const std::string& resultDirectory, std::time_t now,
                       std::vector<std::string>* notes) {
  const std::string folder = JournalFolder(resultDirectory);
  std::vector<std::string> names;
  platform::FileInfo info;
  if (!fs->Stat(folder, &info).ok() ||
      info.kind != platform::FileKind::kDirectory) {
    return Status::Ok();
  }
  if (Status s = fs->ListDirectory(folder, &names); !s.ok()) return s;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (RunNumberOf(name) == 0) continue;
    const std::string statePath = folder + name;
    JournalState state;
    if (!ReadState(fs, statePath, &state).ok() ||
        state.state != RunState::kUnfinished) {
      continue;
    }
    const std::string logPath = LogPathOf(statePath);
    std::string log;
    // No log, or one of an older generation: the state has it all.
    if (!platform::ReadWholeFile(fs, logPath, &log).ok() ||
        log.size() < kLogHeader ||
        std::string_view(log).substr(0, kLogHeader) !=
            LogHeader(state.generation)) {
      continue;
    }
    std::map<uint32_t, std::vector<Intent>> intents = ReadLog(log, &state);
    // Files the log says nothing more of are looked at too: bytes a power
    // loss left after their last record, the intent for them lost.
    for (uint32_t id = 0; id < state.files.size(); ++id) intents[id];
    if (Status s = ApplyIntents(fs, resultDirectory, intents, &state, notes);
        !s.ok()) {
      return s;
    }
    ++state.generation;
    state.updatedAt = now;
    // Durable: a repair is rare, and what it cut back must stay cut.
    if (Status s = WriteStateFile(fs, statePath, state, true); !s.ok()) {
      return s;
    }
    (void)fs->RemoveFile(logPath);
  }
  return Status::Ok();
}

Status ReadRunSummary(platform::FileSystem* fs, const std::string& statePath,
                      RunSummary* run) {
  *run = RunSummary();
  run->statePath = statePath;
  const size_t folderEnd = statePath.find_last_of(platform::kPathSeparator);
  const std::string folder = statePath.substr(0, folderEnd + 1);
  run->resultDirectory =
      folder.substr(0, folder.size() - (sizeof kJournalFolder - 1) - 1);
  run->runNumber = RunNumberOf(statePath.substr(folderEnd + 1));
  if (Status s = ReadState(fs, statePath, &run->state); !s.ok()) return s;
  if (run->state.state != RunState::kUnfinished) return Status::Ok();
  // What a killed run logged after its last state, each intent taken for a
  // record: a summary (at most the one record a killed run was writing
  // more than a repair would find).
  const std::string logPath = LogPathOf(statePath);
  std::string log;
  if (platform::ReadWholeFile(fs, logPath, &log).ok()) {
    CountIntents(ReadLog(log, &run->state), &run->state);
  }
  platform::FileInfo info;
  if (fs->Stat(logPath, &info).ok() &&
      info.kind == platform::FileKind::kRegular) {
    run->state.updatedAt =
        std::max<int64_t>(run->state.updatedAt, info.modifiedNs / 1000000000);
  }
  return Status::Ok();
}

std::vector<RunSummary> RunsIn(platform::FileSystem* fs,
                               const std::string& resultDirectory) {
  std::vector<RunSummary> runs;
  const std::string folder = JournalFolder(resultDirectory);
  std::vector<std::string> names;
  if (!fs->ListDirectory(folder, &names).ok()) return runs;
  for (const std::string& name : names) {
    if (RunNumberOf(name) == 0) continue;
    RunSummary run;
    if (ReadRunSummary(fs, folder + name, &run).ok()) {
      runs.push_back(std::move(run));
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const RunSummary& a, const RunSummary& b) {
              if (a.state.startedAt != b.state.startedAt) {
                return a.state.startedAt > b.state.startedAt;
              }
              return a.runNumber > b.runNumber;
            });
  return runs;
}

std::vector<RunSummary> FindRuns(platform::FileSystem* fs,
                                 const std::string& resultsFolder, int levels,
                                 const std::string& listPath) {
  std::vector<RunSummary> found;
  // The result directories: every folder down to `levels` below.
  std::vector<std::string> frontier{resultsFolder};
  for (int depth = 0; depth <= levels && !frontier.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& directory : frontier) {
      for (RunSummary& run : RunsIn(fs, directory)) {
        if (run.state.list.path == listPath) found.push_back(std::move(run));
      }
      if (depth == levels) continue;
      std::vector<std::string> names;
      if (!fs->ListDirectory(directory, &names).ok()) continue;
      for (const std::string& name : names) {
        if (name == kJournalFolder) continue;
        const std::string below = directory + name + Sep();
        platform::FileInfo info;
        if (fs->Stat(below, &info).ok() &&
            info.kind == platform::FileKind::kDirectory) {
          next.push_back(below);
        }
      }
    }
    frontier = std::move(next);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const RunSummary& a, const RunSummary& b) {
                     return a.state.startedAt > b.state.startedAt;
                   });
  return found;
}

Status AbandonRun(platform::FileSystem* fs, const std::string& statePath,
                  std::time_t now) {
  JournalState state;
  if (Status s = ReadState(fs, statePath, &state); !s.ok()) return s;
  state.state = RunState::kAbandoned;
  state.updatedAt = now;
  return WriteStateFile(fs, statePath, state, true);
}


}  // namespace velmora
