#include "output/run_journal.h"

#include <algorithm>

#include "base/checksum.h"
#include "output/journal_files.h"
#include "output/missing_records.h"

namespace velmora {

namespace {

Status Closed() {
  return Status::SystemError(std::make_error_code(std::errc::bad_file_descriptor),
                             "the journal is closed");
}

}  // namespace

RunJournal::RunJournal(platform::FileSystem* fs, std::string statePath,
                       const JournalOptions& options)
    : fs_(fs),
      statePath_(std::move(statePath)),
      options_(options),
      lastCheckpoint_(std::chrono::steady_clock::now()) {}

RunJournal::~RunJournal() = default;

Status RunJournal::Create(platform::FileSystem* fs,
                          const std::string& resultDirectory, JournalState state,
                          const JournalOptions& options,
                          std::unique_ptr<RunJournal>* journal) {
  journal->reset();
  if (Status s = MakeJournalFolder(fs, resultDirectory); !s.ok()) return s;
  std::string statePath;
  if (Status s = NewJournalStatePath(fs, resultDirectory, &statePath);
      !s.ok()) {
    return s;
  }
  std::unique_ptr<RunJournal> made(new RunJournal(fs, statePath, options));
  made->state_ = std::move(state);
  made->state_.startedAt = made->state_.updatedAt = options.now();
  made->state_.state = RunState::kUnfinished;
  made->state_.generation = 1;
  made->state_.failedLines = 0;
  // Said before the log exists: a run killed before it is made has written
  // nothing, and the repair finds its files as the state has them.
  made->state_.logFollows = LogFollows::kYes;
  if (Status s = WriteJournalState(fs, statePath, made->state_,
                                   options.syncCheckpoints);
      !s.ok()) {
    return s;
  }
  if (Status s = made->OpenLog(); !s.ok()) return s;
  *journal = std::move(made);
  return Status::Ok();
}

Status RunJournal::Continue(platform::FileSystem* fs,
                            const std::string& statePath,
                            const ListIdentity& list,
                            const JournalOptions& options, uint64_t* missing,
                            std::unique_ptr<RunJournal>* journal) {
  journal->reset();
  *missing = 0;
  const std::string resultDirectory = ResultDirectoryOfJournal(statePath);
  DecodedJournal read;
  if (Status s = ReadJournal(fs, statePath, &read); !s.ok()) return s;
  // The list is the one being read, so the lines the state settles are
  // within its length, and so is what unsettling failed lines below its
  // mark takes.
  if (read.state.list != list) {
    return Status::Error("its journal is of another list");
  }
  std::unique_ptr<RunJournal> made(new RunJournal(fs, statePath, options));
  made->state_ = std::move(read.state);
  JournalState& state = made->state_;
  // Records of earlier parts removed or cut off since: counted now, once;
  // their lines stay settled.
  const std::vector<uint64_t> gone =
      MissingRecords(fs, resultDirectory, state);
  for (size_t id = 0; id < state.files.size(); ++id) {
    JournalFile& file = state.files[id];
    file.gone += gone[id];
    *missing += gone[id];
    // Other runs may have appended since this one's last part: this part's
    // records begin after whatever is there now.
    platform::FileInfo info;
    if (fs->Stat(resultDirectory + file.name, &info).ok() &&
        info.kind == platform::FileKind::kRegular) {
      file.end = info.size;
    } else {
      file.end = 0;
    }
    // Cut below it, or gone: whatever of the run's is left, and this part's
    // records, lie from there on.
    file.begin = std::min(file.begin, file.end);
  }
  // The lines earlier parts could not write go out again in this one.
  for (const uint64_t line : read.failed) state.done.Unmark(line);
  state.failedLines = 0;
  ++state.parts;
  // A new generation: whatever an older log of this journal holds is not
  // read again.
  ++state.generation;
  state.updatedAt = options.now();
  state.logFollows = LogFollows::kYes;
  if (Status s = WriteJournalState(fs, statePath, state, true); !s.ok()) {
    return s;
  }
  // The state no longer counts them; a list left behind by a crash here
  // would only name lines that are not settled anyway.
  if (Status s = RemoveFailedLines(fs, statePath); !s.ok()) return s;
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
  if (Status s = OpenJournalLog(fs_, statePath_, options_.logBytes, &log_);
      !s.ok()) {
    return s;
  }
  return StartGeneration();
}

Status RunJournal::StartGeneration() {
  // Entries left from an earlier generation fail their CRC under this one.
  staged_.clear();
  logUsed_ = kLogHeaderBytes;
  generationCrc_ = GenerationCrc(state_.generation);
  return log_->Write(0, LogHeader(state_.generation));
}

Status RunJournal::Log(std::string_view payload) {
  if (closed_) return Closed();
  const uint64_t size = kLogEntryHeaderBytes + payload.size();
  // A state is written when the log is three quarters full, and the owner
  // gathers no more intents than the rest holds; only an entry larger
  // than the log lacks room.
  if (logUsed_ + staged_.size() + size > log_->Length()) {
    return Status::SystemError(std::make_error_code(std::errc::file_too_large),
                               "a journal entry larger than the log");
  }
  const uint32_t crc = Crc32(payload, generationCrc_);
  char head[kLogEntryHeaderBytes];
  for (int i = 0; i < 4; ++i) {
    head[i] = static_cast<char>(payload.size() >> (8 * i));
    head[4 + i] = static_cast<char>(crc >> (8 * i));
  }
  staged_.append(head, sizeof head);
  staged_.append(payload.data(), payload.size());
  return Status::Ok();
}

Status RunJournal::CommitLog() {
  if (closed_) return Closed();
  if (staged_.empty()) return Status::Ok();
  if (Status s = log_->Write(logUsed_, staged_); !s.ok()) return s;
  logUsed_ += staged_.size();
  staged_.clear();
  return Status::Ok();
}

uint64_t RunJournal::IntentRoom(uint64_t logBytes) {
  constexpr uint64_t kIntentEntryBytes = kLogEntryHeaderBytes + kIntentBytes;
  return std::max<uint64_t>(1, logBytes / 16 / kIntentEntryBytes);
}

Status RunJournal::DeclareFile(const std::string& name, uint64_t offset,
                               uint32_t* file) {
  const uint32_t id = static_cast<uint32_t>(state_.files.size());
  EncodeDeclareFile(id, offset, name, &payload_);
  if (Status s = Log(payload_.bytes()); !s.ok()) return s;
  state_.files.push_back(JournalFile{name, offset, offset, 0});
  // Everything the run writes to this file from now on is looked at by
  // the next recovery; a power loss must not hide the file from it.
  if (options_.syncCheckpoints) {
    if (Status s = CommitLog(); !s.ok()) return s;
    if (Status s = log_->Sync(); !s.ok()) return s;
  }
  *file = id;
  return Status::Ok();
}

Status RunJournal::DeclareTarget(const std::string& country, uint32_t file,
                                 uint32_t* target) {
  const uint32_t id = static_cast<uint32_t>(state_.targets.size());
  EncodeDeclareTarget(id, file, country, &payload_);
  if (Status s = Log(payload_.bytes()); !s.ok()) return s;
  state_.targets.push_back(JournalTarget{country, file, 0});
  *target = id;
  return Status::Ok();
}

Status RunJournal::Intend(uint64_t line, uint32_t target, uint64_t offset,
                          uint32_t length, uint32_t crc, bool unanswered) {
  char payload[kIntentBytes];
  EncodeIntent(JournalIntent{line, target, offset, length, crc, unanswered},
               payload);
  if (Status s = Log(std::string_view(payload, sizeof payload)); !s.ok()) {
    return s;
  }
  pending_.push_back(Pending{line, target, unanswered});
  return Status::Ok();
}

void RunJournal::Appended(bool written) {
  if (written) {
    for (const Pending& record : pending_) {
      if (state_.done.Contains(record.line)) continue;
      state_.done.Mark(record.line);
      ++state_.targets[record.target].records;
      ++state_.written;
      if (record.unanswered) ++state_.unansweredLines;
    }
  }
  pending_.clear();
}

Status RunJournal::Failed(uint64_t line) {
  if (closed_) return Closed();
  if (state_.done.Contains(line)) return Status::Ok();
  if (!failedLines_) {
    if (Status s = OpenFailedLines(fs_, statePath_, &failedLines_); !s.ok()) {
      failedLines_.reset();
      return s;
    }
  }
  char bytes[kFailedLineBytes];
  EncodeFailedLine(line, bytes);
  // Whole, or the torn number is no line: the state counts only whole ones.
  if (Status s = platform::AppendRecord(
          failedLines_.get(), std::string_view(bytes, sizeof bytes),
          std::string_view());
      !s.ok()) {
    return s;
  }
  state_.done.Mark(line);
  ++failedCount_;
  failedSinceSync_ = true;
  return Status::Ok();
}

Status RunJournal::Skip(uint64_t line) {
  EncodeSkip(line, &payload_);
  if (Status s = Log(payload_.bytes()); !s.ok()) return s;
  if (!state_.done.Contains(line)) {
    state_.done.Mark(line);
    ++state_.noAddress;
  }
  return Status::Ok();
}

Status RunJournal::NoteListEnd(uint64_t totalLines) {
  EncodeListEnd(totalLines, &payload_);
  if (Status s = Log(payload_.bytes()); !s.ok()) return s;
  state_.totalLines = totalLines;
  return Status::Ok();
}

bool RunJournal::CheckpointDue() {
  if (closed_) return false;
  if ((logUsed_ + staged_.size()) * 4 >= log_->Length() * 3) return true;
  if (options_.checkpointEvery.count() <= 0) return true;
  // Read at every record (a few nanoseconds): gathered records wait at
  // most this long to go in, however slowly the records come.
  return std::chrono::steady_clock::now() - lastCheckpoint_ >=
         options_.checkpointEvery;
}

Status RunJournal::SyncFailedLines() {
  if (!options_.syncCheckpoints || !failedSinceSync_ || !failedLines_) {
    return Status::Ok();
  }
  if (Status s = failedLines_->Sync(); !s.ok()) return s;
  failedSinceSync_ = false;
  return Status::Ok();
}

Status RunJournal::Checkpoint(const std::vector<FileMarks>& files) {
  if (closed_) return Closed();
  if (Status s = SyncFailedLines(); !s.ok()) return s;
  for (size_t id = 0; id < state_.files.size() && id < files.size(); ++id) {
    state_.files[id].begin = files[id].begin;
    state_.files[id].end = files[id].end;
    state_.files[id].gone = files[id].gone;
  }
  const uint64_t failedBefore = state_.failedLines;
  state_.failedLines = failedCount_;
  ++state_.generation;
  state_.updatedAt = options_.now();
  if (Status s = WriteJournalState(fs_, statePath_, state_,
                                   options_.syncCheckpoints);
      !s.ok()) {
    --state_.generation;
    state_.failedLines = failedBefore;
    return s;
  }
  // What was staged is in the state now.
  if (Status s = StartGeneration(); !s.ok()) return s;
  lastCheckpoint_ = std::chrono::steady_clock::now();
  return Status::Ok();
}

Status RunJournal::Close(bool listRead, const std::vector<FileMarks>& files) {
  if (closed_) return Status::Ok();
  // Finished: the whole list read, and every line of it settled by a
  // record or as holding no address.
  const bool finished = listRead && state_.totalLines != kUnknownLines &&
                        state_.done.low() >= state_.totalLines &&
                        failedCount_ == 0;
  state_.state = finished ? RunState::kFinished : RunState::kUnfinished;
  // This part's last word: the log that follows it is gone, not lost.
  state_.logFollows = LogFollows::kNo;
  Status status = Checkpoint(files);
  closed_ = true;
  log_.reset();
  failedLines_.reset();
  // The state holds everything now; a log left behind would be of an old
  // generation and never read.
  if (status.ok()) (void)RemoveJournalLog(fs_, statePath_);
  return status;
}

}  // namespace velmora
