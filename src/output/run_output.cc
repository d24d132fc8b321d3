#include "output/run_output.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "base/checksum.h"
#include "output/journal_files.h"
#include "output/journal_repair.h"
#include "output/output_files.h"
#include "output/run_identity.h"
#include "rules/rule_pack.h"

namespace velmora {

namespace {

// `path` by its name within `directory`.
std::string NameIn(const std::string& path, const std::string& directory) {
  if (path.compare(0, directory.size(), directory) == 0) {
    return path.substr(directory.size());
  }
  return path;
}

// What failed for one record ("cannot open", "cannot write"), its file by
// name, and the system's reason.
std::string WriteFailureText(const Status& failure, const std::string& name) {
  if (platform::IsLinkRefused(failure)) {
    return "\"" + name +
           "\" is a symbolic link: Velmora writes no file through a link";
  }
  const std::string reason =
      failure.code() ? failure.code().message() : "unknown error";
  return failure.message() + " \"" + name + "\": " + reason;
}

// Half a record moved out of an output file, by the file's name within the
// result directory.
std::string FragmentText(const MovedFragment& moved,
                         const std::string& directory) {
  return "\"" + NameIn(moved.path, directory) + "\" ended in half a record (" +
         std::to_string(moved.bytes) + " byte" + (moved.bytes == 1 ? "" : "s") +
         ") that no journal explains: it was moved to \"" + moved.movedTo +
         "\" before the run wrote to the file.";
}

bool SharingViolation(const Status& status) {
  return status.code() == std::errc::resource_unavailable_try_again;
}

bool DiskFull(const Status& status) {
  return status.code() == std::errc::no_space_on_device;
}

}  // namespace

RunOutput::RunOutput(platform::FileSystem* fs, const ActiveRules* rules)
    : fs_(fs), rules_(rules) {}

RunOutput::~RunOutput() {
  SpinThenBlockLock lock(&mutex_);
  CloseAll();
}

void RunOutput::SetFileSystem(platform::FileSystem* fs) {
  SpinThenBlockLock lock(&mutex_);
  fs_ = fs;
}

void RunOutput::SetMaxOpenFiles(size_t most) {
  SpinThenBlockLock lock(&mutex_);
  maxOpen_ = std::max<size_t>(most, 1);
}

void RunOutput::Reset() {
  CloseAll();
  journal_.reset();
  directoryLock_.reset();
  targets_.clear();
  byKey_.clear();
  files_.clear();
  parked_ = false;
  finished_ = false;
  journaled_ = false;
  gatheredRecords_ = 0;
  gatheredBytes_ = 0;
  mostGathered_ = kGatherMostRecords;
  lastCheck_ = std::chrono::steady_clock::now();
  notes_.clear();
  otherUnwritten_ = 0;
  firstFailure_.clear();
  noJournal_.clear();
  journalBroken_ = false;
  journalFailure_.clear();
  diskFull_ = false;
  unwritten_ = 0;
  lost_ = 0;
}

Status RunOutput::Begin(const OutputPlan& plan, JournalState* earlier) {
  SpinThenBlockLock lock(&mutex_);
  Reset();
  resultDirectory_ = plan.resultDirectory;
  longestName_ = LongestOutputFileName(resultDirectory_);
  options_ = plan.journal;
  // A directory that cannot be made is why every record goes unwritten:
  // the run's report names it.
  firstFailure_ = plan.directoryFailure;
  if (!plan.directoryFailure.empty() || plan.listPath.empty()) {
    return Status::Ok();
  }
  const Status opened = OpenJournal(plan, earlier);
  journaled_ = journal_ != nullptr;
  // The intents of what is gathered must fit in the log.
  if (journal_) {
    mostGathered_ = std::min(kGatherMostRecords,
                             RunJournal::IntentRoom(options_.logBytes));
  }
  return opened;
}

Status RunOutput::OpenJournal(const OutputPlan& plan, JournalState* earlier) {
  const std::string& directory = resultDirectory_;
  // Another user's link there would have the journal written elsewhere.
  if (Status s = CheckJournalFolder(fs_, directory); !s.ok()) {
    if (!s.code()) return RefuseJournalFolder(s);
    return KeepNoJournal(s);
  }
  if (Status s = MakeJournalFolder(fs_, directory); !s.ok()) {
    return KeepNoJournal(s);
  }
  std::unique_ptr<platform::FileLock> lock;
  if (Status s = LockResultDirectory(fs_, directory, &lock); !s.ok()) {
    if (s.code() == std::errc::resource_unavailable_try_again) {
      return Status::Error("Another run is writing to the result directory " +
                           directory +
                           ": wait until it has ended, then start again.");
    }
    if (platform::IsLinkRefused(s)) return RefuseLinkedJournal();
    return KeepNoJournal(s);
  }
  // The list by its file, as the run reads it; one that cannot be told
  // (a read failing) is told by its path to the repair, and the run keeps
  // no journal.
  ListIdentity identity;
  Status identified;
  if (plan.list) {
    identity = *plan.list;
  } else {
    identified = IdentifyList(fs_, plan.listPath, &identity);
    if (!identified.ok()) {
      identity = ListIdentity();
      identity.path = platform::AbsolutePath(plan.listPath);
    }
  }
  // What killed runs left here is put right before anything is appended.
  std::vector<std::string> notes;
  std::string damaged;
  if (Status s = RecoverJournals(fs_, directory, identity, options_.now(),
                                 plan.leaveDamagedJournals, &notes, &damaged);
      !s.ok()) {
    if (IsDamagedJournal(s)) {
      return Status::Error(DamagedJournalRefusal(damaged, s) +
                           plan.damagedJournalAdvice);
    }
    return Status::Error("The result directory " + directory +
                         " cannot be repaired after an interrupted run: " +
                         s.Describe() + "!");
  }
  directoryLock_ = std::move(lock);
  notes_ = std::move(notes);
  // A small list's log is small too: half as many bytes as the list, at
  // least kMinLogBytes, never more than the options' length, nor than the
  // longest a later run reads back (kMaxLogBytes). A state is written
  // whenever it fills up.
  options_.logBytes = std::min<uint64_t>(
      {options_.logBytes, kMaxLogBytes,
       std::max<uint64_t>(kMinLogBytes, plan.listBytes / 2)});
  std::unique_ptr<RunJournal> journal;
  if (plan.resumed != nullptr) {
    uint64_t missing = 0;
    if (Status s = RunJournal::Continue(fs_, plan.resumed->statePath, identity,
                                        options_, &missing, &journal);
        !s.ok()) {
      directoryLock_.reset();
      return Status::Error("The run in " + directory +
                           " cannot be resumed: " + s.Describe() + "!");
    }
    // Records the earlier parts wrote that have gone since: lost, as those
    // taken away during a run; their lines are not sorted again.
    lost_ += missing;
    journal_ = std::move(journal);
    const JournalState& state = journal_->state();
    // The files and countries of the earlier parts keep their numbers; the
    // records of this part begin where each file ends now.
    for (uint32_t number = 0; number < state.files.size(); ++number) {
      const JournalFile& known = state.files[number];
      OutputFile* file = FileAt(directory + known.name, known.name);
      file->journalNumber = number;
      file->base = file->end = known.end;
      file->begin = known.begin;
      file->hasBegin = true;
      file->gone = known.gone;
    }
    for (uint32_t number = 0; number < state.targets.size(); ++number) {
      const JournalTarget& known = state.targets[number];
      OutputFile* file = FileAt(directory + state.files[known.file].name,
                                state.files[known.file].name);
      targets_[known.country] = Target{file, number};
    }
    if (earlier != nullptr) *earlier = state;
    return Status::Ok();
  }
  JournalState state;
  state.list = identity;
  Status s = identified;
  if (s.ok()) {
    // This run sorts the whole list once more: an unfinished earlier run
    // of it here is not to be resumed any more.
    for (const RunSummary& other : RunsIn(fs_, directory, identity)) {
      if (other.state.state == RunState::kUnfinished &&
          other.state.list == state.list) {
        (void)AbandonRun(fs_, other.statePath, options_.now());
      }
    }
    state.rulesFingerprint = RulesFingerprint(rules_->pack);
    state.modeId = plan.modeId;
    for (const RuleMode& mode : rules_->pack.modes) {
      if (mode.id == plan.modeId) state.modeKey = mode.key;
    }
    state.threads = plan.threads;
    state.delayMs = plan.delayMs;
    s = RunJournal::Create(fs_, directory, std::move(state), options_,
                           &journal);
  }
  // Without room for its journal the run would stop at its first record
  // with nothing to resume: it does not start.
  if (DiskFull(s)) {
    directoryLock_.reset();
    return Status::Error(
        "The disk is full: there is no room for the run's journal in " +
        directory + ". Free some space and start again.");
  }
  if (platform::IsLinkRefused(s)) {
    directoryLock_.reset();
    return RefuseLinkedJournal();
  }
  if (!s.ok()) return KeepNoJournal(s);
  journal_ = std::move(journal);
  return Status::Ok();
}

Status RunOutput::KeepNoJournal(const Status& why) {
  noJournal_ = why.Describe();
  return Status::Ok();
}

Status RunOutput::RefuseJournalFolder(const Status& why) {
  return Status::Error("The run cannot keep its journal in " +
                       resultDirectory_ + ": " + why.message() +
                       " Nothing was written; remove it, or choose another "
                       "result directory.");
}

Status RunOutput::RefuseLinkedJournal() {
  // A link put in place after the folder was looked at: said as then.
  Status why = CheckJournalFolder(fs_, resultDirectory_);
  if (why.ok() || why.code()) {
    why = Status::Error("a file of its journal is a symbolic link: Velmora "
                        "writes no file through a link.");
  }
  return RefuseJournalFolder(why);
}

OutputFile* RunOutput::FileAt(const std::string& path, const std::string& name) {
  const std::string key = platform::SameFileKey(path);
  const auto found = byKey_.find(key);
  if (found != byKey_.end()) return found->second;
  files_.push_back(std::make_unique<OutputFile>(path, name));
  OutputFile* file = files_.back().get();
  byKey_.emplace(key, file);
  return file;
}

RunOutput::Target& RunOutput::TargetOf(const std::string& country) {
  const auto found = targets_.find(country);
  if (found != targets_.end()) return found->second;
  const std::string name = OutputFileName(country, *rules_, longestName_);
  return targets_
      .emplace(country, Target{FileAt(resultDirectory_ + name, name),
                               kNoJournalNumber})
      .first->second;
}

Status RunOutput::Open(OutputFile* file) {
  std::vector<MovedFragment> moved;
  uint64_t lost = 0;
  Status status = OpenForRecords(fs_, file, &lost, &moved);
  for (int retry = 0; SharingViolation(status) && retry < kSharedOpenRetries;
       ++retry) {
    // Another program keeps the file for itself for a moment (a virus
    // scanner, an indexer): wait for it without holding up the other
    // files.
    mutex_.unlock();
    std::this_thread::sleep_for(kSharedOpenWait);
    mutex_.lock();
    if (finished_) break;
    if (file->handle) return Status::Ok();  // another record opened it
    status = OpenForRecords(fs_, file, &lost, &moved);
  }
  lost_ += lost;
  for (const MovedFragment& fragment : moved) {
    notes_.push_back(FragmentText(fragment, resultDirectory_));
  }
  if (!status.ok()) return status;
  open_.push_front(file);
  file->openAt = open_.begin();
  file->inOpenList = true;
  while (open_.size() > maxOpen_) Close(open_.back());
  return Status::Ok();
}

void RunOutput::Close(OutputFile* file) {
  // Whatever came of it is counted; the record in hand, if it was among
  // them, is told by its own flush.
  (void)Flush(file);
  if (file->inOpenList) {
    open_.erase(file->openAt);
    file->inOpenList = false;
  }
  // Only open files gather: a closed one holds no room for it.
  std::string().swap(file->gatheredBytes);
  std::vector<OutputFile::Gathered>().swap(file->gathered);
  if (!file->handle) return;
  // What a state vouches for must be on the disk before it; a closed file
  // cannot be synced later.
  if (options_.syncCheckpoints && file->dirty) {
    if (file->handle->Sync().ok()) file->dirty = false;
  }
  file->handle.reset();
}

void RunOutput::CloseAll() {
  while (!open_.empty()) Close(open_.front());
  // Handles the checks closed on their own are gone already.
  for (const std::unique_ptr<OutputFile>& file : files_) file->handle.reset();
}

void RunOutput::Touch(OutputFile* file) {
  if (!file->inOpenList || file->openAt == open_.begin()) return;
  open_.splice(open_.begin(), open_, file->openAt);
}

WriteOutcome RunOutput::Flush(OutputFile* file) {
  if (file->gathered.empty()) return WriteOutcome();
  std::vector<OutputFile::Gathered> records;
  records.swap(file->gathered);
  const std::string& bytes = file->gatheredBytes;
  gatheredRecords_ -= records.size();
  gatheredBytes_ -= bytes.size();
  const auto keepRoom = [file, &records] {
    // The buffers are used again by the file's next records.
    records.clear();
    file->gathered.swap(records);
    file->gatheredBytes.clear();
  };
  if (journalBroken_) {
    unwritten_ += records.size();
    keepRoom();
    return WriteOutcome{WriteOutcome::kStopRun, Status()};
  }
  uint64_t size = 0;
  Status sized = file->handle ? file->handle->Size(&size)
                              : Status::SystemError(
                                    std::make_error_code(
                                        std::errc::bad_file_descriptor),
                                    "closed");
  if (!sized.ok()) {
    const WriteOutcome outcome = NoneWritten(
        records, Status::SystemError(sized.code(), "cannot write"), file);
    keepRoom();
    return outcome;
  }
  // Cut short by another program since the run's last records in it.
  if (size < file->end) lost_ += Reconcile(fs_, file, &size);
  if (journal_) {
    Status s;
    // Below what the journal's last state vouches for in it (cut, or
    // another file in its place): a state first, so that no intent of the
    // log ever points there (a log that does is damaged).
    if (file->journalNumber != kNoJournalNumber &&
        size < journal_->state().files[file->journalNumber].end) {
      s = journal_->Checkpoint(JournalFileMarks());
    }
    uint64_t offset = size;
    for (const OutputFile::Gathered& record : records) {
      if (!s.ok()) break;
      s = journal_->Intend(record.line, record.target, offset, record.length,
                           record.crc, record.unanswered);
      offset += record.length;
    }
    if (s.ok()) s = journal_->CommitLog();
    if (!s.ok()) {
      journal_->Appended(false);
      unwritten_ += records.size() - 1;
      keepRoom();
      return JournalFailed(s, false);
    }
  }
  Status halfLeft;
  const Status appended =
      platform::AppendRecord(file->handle.get(), bytes, std::string_view(),
                             &halfLeft);
  if (journal_) journal_->Appended(appended.ok());
  if (appended.ok()) {
    file->end = size + bytes.size();
    file->records += records.size();
    file->dirty = true;
    keepRoom();
    return WriteOutcome();
  }
  const Status why = Status::SystemError(appended.code(), "cannot write");
  WriteOutcome outcome;
  if (DiskFull(appended)) {
    // The run stops; the records go out when it is resumed.
    unwritten_ += records.size();
    diskFull_ = true;
    outcome = WriteOutcome{WriteOutcome::kStopRun, why};
  } else {
    outcome = NoneWritten(records, why, file);
  }
  keepRoom();
  if (!halfLeft.ok()) {
    // Only the next run's repair can take the half off: the file takes
    // no more records in this one.
    file->stopped = Status::SystemError(halfLeft.code(),
                                        "cannot cut back half a record in");
    Close(file);
  }
  return outcome;
}

WriteOutcome RunOutput::NoneWritten(
    const std::vector<OutputFile::Gathered>& records, const Status& why,
    const OutputFile* file) {
  WriteOutcome outcome{WriteOutcome::kNotWritten, why};
  for (const OutputFile::Gathered& record : records) {
    const WriteOutcome each = NotWritten(record.line, why, file);
    if (each.kind == WriteOutcome::kStopRun) outcome = each;
  }
  return outcome;
}

namespace {

// The worse of two outcomes: a stop over a record not written over one
// written.
WriteOutcome Worse(WriteOutcome a, WriteOutcome b) {
  return b.kind > a.kind ? b : a;
}

}  // namespace

WriteOutcome RunOutput::FlushAll() {
  WriteOutcome worst;
  for (const std::unique_ptr<OutputFile>& file : files_) {
    if (!file->gathered.empty()) worst = Worse(worst, Flush(file.get()));
  }
  return worst;
}

WriteOutcome RunOutput::FlushFullest() {
  std::vector<OutputFile*> gathering;
  for (const std::unique_ptr<OutputFile>& file : files_) {
    if (!file->gathered.empty()) gathering.push_back(file.get());
  }
  std::sort(gathering.begin(), gathering.end(),
            [](const OutputFile* a, const OutputFile* b) {
              return a->gatheredBytes.size() > b->gatheredBytes.size();
            });
  WriteOutcome worst;
  for (OutputFile* file : gathering) {
    if (gatheredRecords_ <= mostGathered_ / 2 &&
        gatheredBytes_ <= kGatherMostBytes / 2) {
      break;
    }
    worst = Worse(worst, Flush(file));
  }
  return worst;
}

std::vector<FileMarks> RunOutput::JournalFileMarks() const {
  std::vector<FileMarks> marks;
  for (const std::unique_ptr<OutputFile>& file : files_) {
    if (file->journalNumber == kNoJournalNumber) continue;
    if (marks.size() <= file->journalNumber) {
      marks.resize(file->journalNumber + 1);
    }
    marks[file->journalNumber] =
        FileMarks{std::min(file->begin, file->end), file->end, file->gone};
  }
  return marks;
}

Status RunOutput::CheckpointIfDue() {
  bool due;
  if (journal_) {
    due = journal_->CheckpointDue();
  } else if (options_.checkpointEvery.count() <= 0) {
    due = true;
  } else {
    due = std::chrono::steady_clock::now() - lastCheck_ >=
          options_.checkpointEvery;
  }
  if (!due) return Status::Ok();
  return Checkpoint();
}

Status RunOutput::Checkpoint() {
  lastCheck_ = std::chrono::steady_clock::now();
  // What the files gathered goes in first: a look into a file during the
  // run finds it at most a checkpoint late. Whatever fails is counted; a
  // journal that fails says so below.
  (void)FlushAll();
  if (journalBroken_) {
    return Status::SystemError(std::make_error_code(std::errc::io_error),
                               journalFailure_);
  }
  // Files another program removed, replaced or cut since the last look.
  for (const std::unique_ptr<OutputFile>& file : files_) {
    if (!file->handle) continue;
    lost_ += CheckOutputFile(fs_, file.get());
    // A file no longer at its path was let go of.
    if (!file->handle) Close(file.get());
  }
  if (!journal_) return Status::Ok();
  if (options_.syncCheckpoints) {
    for (const std::unique_ptr<OutputFile>& file : files_) {
      if (!file->dirty || !file->handle) continue;
      if (Status s = file->handle->Sync(); !s.ok()) return s;
      file->dirty = false;
    }
  }
  return journal_->Checkpoint(JournalFileMarks());
}

WriteOutcome RunOutput::NotWritten(uint64_t line, const Status& why,
                                   const OutputFile* file) {
  ++unwritten_;
  ++otherUnwritten_;
  if (firstFailure_.empty() && file != nullptr) {
    firstFailure_ = WriteFailureText(why, file->name);
  }
  if (journalBroken_) return WriteOutcome{WriteOutcome::kStopRun, why};
  if (journal_) {
    if (Status s = journal_->Failed(line); !s.ok()) {
      return JournalFailed(s, true);
    }
  }
  return WriteOutcome{WriteOutcome::kNotWritten, why};
}

WriteOutcome RunOutput::JournalFailed(const Status& why, bool counted) {
  if (!counted) ++unwritten_;
  if (!journalBroken_) {
    journalBroken_ = true;
    if (DiskFull(why)) {
      diskFull_ = true;
    } else {
      journalFailure_ = why.Describe();
    }
  }
  return WriteOutcome{WriteOutcome::kStopRun, why};
}

WriteOutcome RunOutput::Write(uint64_t line, const std::string& country,
                              std::string record, bool unanswered) {
  // The record as it goes into the file, and its CRC for the journal's
  // intent, worked out before the lock: every record waits for it.
  record.append(kRecordEnding);
  const uint32_t crc = journaled_ ? Crc32(record) : 0;
  const uint32_t length = static_cast<uint32_t>(record.size());
  SpinThenBlockLock lock(&mutex_);
  if (journalBroken_) return JournalFailed(Status(), false);
  if (Status s = CheckpointIfDue(); !s.ok()) return JournalFailed(s, false);
  Target& target = TargetOf(country);
  OutputFile* file = target.file;
  if (!file->stopped.ok()) return NotWritten(line, file->stopped, file);
  if (!file->handle) {
    const Status opened = Open(file);
    // A wait for a shared file let go of the lock: the journal may have
    // failed meanwhile, or the run ended.
    if (journalBroken_) return JournalFailed(Status(), false);
    if (finished_) return WriteOutcome{WriteOutcome::kNotWritten, opened};
    if (!opened.ok()) return NotWritten(line, opened, file);
  }
  if (journal_) {
    Status s;
    if (file->journalNumber == kNoJournalNumber) {
      // Where the run's records in it begin: its end when it was opened.
      s = journal_->DeclareFile(file->name, file->end, &file->journalNumber);
    }
    if (s.ok() && target.journalNumber == kNoJournalNumber) {
      s = journal_->DeclareTarget(country, file->journalNumber,
                                  &target.journalNumber);
    }
    if (!s.ok()) return JournalFailed(s, false);
  }
  file->gatheredBytes.append(record);
  file->gathered.push_back(OutputFile::Gathered{line, target.journalNumber,
                                                length, crc, unanswered});
  ++gatheredRecords_;
  gatheredBytes_ += length;
  Touch(file);
  WriteOutcome outcome;
  // A checkpoint after every record writes every record as it comes.
  if (parked_ || file->gatheredBytes.size() >= kGatherFileBytes ||
      options_.checkpointEvery.count() <= 0) {
    outcome = Flush(file);
  } else if (gatheredRecords_ >= mostGathered_ ||
             gatheredBytes_ >= kGatherMostBytes) {
    // Only a stop concerns this record: the others were taken before it.
    const WriteOutcome others = FlushFullest();
    if (others.kind == WriteOutcome::kStopRun) outcome = others;
  }
  if (parked_) Close(file);
  // A full disk met by any write stops the run, told by every record
  // until it has stopped.
  if (outcome.kind == WriteOutcome::kWritten && diskFull_) {
    outcome = WriteOutcome{WriteOutcome::kStopRun,
                           Status::SystemError(std::make_error_code(
                                                   std::errc::no_space_on_device),
                                               "cannot write")};
  }
  return outcome;
}

WriteOutcome RunOutput::Skip(uint64_t line) {
  SpinThenBlockLock lock(&mutex_);
  if (!journal_) return WriteOutcome();
  if (journalBroken_) return WriteOutcome{WriteOutcome::kStopRun, Status()};
  if (Status s = CheckpointIfDue(); !s.ok()) return JournalFailed(s, true);
  if (Status s = journal_->Skip(line); !s.ok()) return JournalFailed(s, true);
  return WriteOutcome();
}

WriteOutcome RunOutput::NoteListEnd(uint64_t totalLines) {
  SpinThenBlockLock lock(&mutex_);
  if (!journal_) return WriteOutcome();
  if (journalBroken_) return WriteOutcome{WriteOutcome::kStopRun, Status()};
  if (Status s = CheckpointIfDue(); !s.ok()) return JournalFailed(s, true);
  if (Status s = journal_->NoteListEnd(totalLines); !s.ok()) {
    return JournalFailed(s, true);
  }
  return WriteOutcome();
}

void RunOutput::Park() {
  SpinThenBlockLock lock(&mutex_);
  parked_ = true;
  // Closing writes what each file gathered.
  CloseAll();
}

void RunOutput::Unpark() {
  SpinThenBlockLock lock(&mutex_);
  parked_ = false;
}

void RunOutput::Finish(bool listRead, uint64_t unansweredDomains) {
  SpinThenBlockLock lock(&mutex_);
  if (finished_) return;
  finished_ = true;
  CloseAll();
  // Files the run will not append to again, removed, replaced or cut short
  // since its last record went in.
  for (const std::unique_ptr<OutputFile>& file : files_) {
    lost_ += CheckOutputFile(fs_, file.get());
  }
  if (journal_ && !journalBroken_) {
    journal_->AddUnansweredDomains(unansweredDomains);
    // A last state that cannot be written (a full disk) loses nothing: the
    // log it would have replaced stays, and the next run takes it in.
    (void)journal_->Close(listRead, JournalFileMarks());
  }
  // A broken journal keeps its log as it is, for the next run's repair.
  journal_.reset();
  directoryLock_.reset();
}

OutputTally RunOutput::TallyLocked() const {
  OutputTally tally;
  tally.unwritten = unwritten_;
  tally.lost = lost_;
  tally.diskFull = diskFull_;
  tally.journalFailed = !journalFailure_.empty();
  tally.journalFailure = journalFailure_;
  return tally;
}

OutputTally RunOutput::Tally() const {
  SpinThenBlockLock lock(&mutex_);
  return TallyLocked();
}

OutputReport RunOutput::Report() const {
  SpinThenBlockLock lock(&mutex_);
  OutputReport report;
  report.notes = notes_;
  report.otherUnwritten = otherUnwritten_;
  report.firstFailure = firstFailure_;
  report.noJournal = noJournal_;
  report.tally = TallyLocked();
  return report;
}

}  // namespace velmora
