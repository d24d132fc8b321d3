// SortRun's commands and the life of its threads.

#include "engine/sort_run.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "engine/country_stats.h"
#include "engine/mail_list.h"
#include "engine/result_directory.h"
#include "output/journal_repair.h"
#include "output/run_identity.h"
#include "rules/rule_pack.h"

namespace velmora {

namespace {

constexpr char kBadThreadCount[] = "Thread count must be more than 0!";
constexpr char kPreviousRunAlive[] =
    "Please wait until the previous run has stopped!";

std::string TooManyThreadsText(int maxThreads) {
  return "Thread count must not be more than " + std::to_string(maxThreads) +
         "!";
}

}  // namespace

SortRun::SortRun(RunView* view, const DomainResolver* resolver,
                 const ActiveRules* rules, std::string resultsFolder)
    : view_(view),
      resolver_(resolver),
      rules_(rules),
      resultsFolder_(std::move(resultsFolder)),
      fs_(platform::RealFileSystem()),
      now_([] { return std::time(nullptr); }),
      output_(fs_, rules_) {}

SortRun::~SortRun() {
  destroying_ = true;
  running_ = false;
  {
    MutexLock lock(&pauseLock_);
    paused_ = false;
  }
  WakeEveryWaiter();
  JoinThreads();
}

void SortRun::SetFileSystem(platform::FileSystem* fs) {
  fs_ = fs;
  output_.SetFileSystem(fs);
}

void SortRun::SetLineReaderFactory(LineReaderFactory factory) {
  openLineReader_ = std::move(factory);
}

void SortRun::SetClock(Clock now) { now_ = std::move(now); }

bool SortRun::CanStart(int threadCount) {
  if (mailListPath_.empty()) {
    view_->ShowMessage(kNoMailList);
    return false;
  }
  if (threadCount <= 0) {
    view_->ShowMessage(kBadThreadCount);
    return false;
  }
  if (threadCount > maxThreads_) {
    view_->ShowMessage(TooManyThreadsText(maxThreads_));
    return false;
  }
  // Joining here could wait for a worker that waits for this very thread
  // to show something; refuse instead, and join only threads that ended.
  if (ThreadsAlive()) {
    view_->ShowMessage(kPreviousRunAlive);
    return false;
  }
  JoinThreads();
  return true;
}

std::unique_ptr<platform::LineReader> SortRun::OpenList() {
  // A list removed or locked since it was chosen is refused here, naming
  // it: a run over nothing would end at once and look like a success.
  std::unique_ptr<platform::LineReader> reader;
  const Status opened = openLineReader_
                            ? openLineReader_(mailListPath_, &reader)
                            : fs_->OpenLineReader(mailListPath_, &reader);
  if (!opened.ok() || reader == nullptr) {
    view_->ShowMessage(MailListProblem(fs_, mailListPath_, opened.code()));
    return nullptr;
  }
  if (const std::string problem = MailListEncodingProblem(
          mailListPath_, reader->Peek(kMailListHeadBytes));
      !problem.empty()) {
    view_->ShowMessage(problem);
    return nullptr;
  }
  return reader;
}

std::optional<ListIdentity> SortRun::IdentityOf(
    platform::LineReader* reader) const {
  // A list a test's factory hands out is no file the journal could tell
  // again.
  if (openLineReader_) return std::nullopt;
  ListIdentity list;
  if (!IdentifyOpenList(reader, mailListPath_, &list).ok()) return std::nullopt;
  return list;
}

bool SortRun::Start(int threadCount, std::optional<int32_t> selectedModeId) {
  if (!CanStart(threadCount)) return false;
  std::unique_ptr<platform::LineReader> reader = OpenList();
  if (reader == nullptr) return false;
  if (selectedModeId) modeId_ = *selectedModeId;
  std::optional<ListIdentity> list = IdentityOf(reader.get());
  return Launch(threadCount, modeId_, std::move(reader), std::move(list),
                nullptr);
}

bool SortRun::Resume(int threadCount, const std::string& statePath) {
  if (!CanStart(threadCount)) return false;
  RunSummary run;
  if (Status s = ReadRunSummary(fs_, statePath, &run); !s.ok()) {
    if (IsDamagedJournal(s)) {
      view_->ShowMessage(DamagedJournalRefusal(statePath, s) +
                         damagedJournalAdvice_);
    } else {
      view_->ShowMessage("The run's journal \"" + statePath +
                         "\" cannot be read: " + s.Describe() + "!");
    }
    return false;
  }
  const std::string where = " in " + run.resultDirectory;
  if (run.state.state != RunState::kUnfinished) {
    view_->ShowMessage("The run of this list" + where +
                       " has finished: there is nothing to resume.");
    return false;
  }
  // The list as the run will read it: the file opened is the one compared.
  std::unique_ptr<platform::LineReader> reader = OpenList();
  if (reader == nullptr) return false;
  ListIdentity list;
  if (!IdentifyOpenList(reader.get(), mailListPath_, &list).ok() ||
      list != run.state.list) {
    view_->ShowMessage("The mail list \"" + mailListPath_ +
                       "\" has changed since its run" + where +
                       " began (its size, time or contents are not the same): "
                       "that run cannot be resumed.");
    return false;
  }
  if (RulesFingerprint(rules_->pack) != run.state.rulesFingerprint) {
    view_->ShowMessage("The rule pack has changed since the run of this list" +
                       where + " began: that run cannot be resumed.");
    return false;
  }
  return Launch(threadCount, run.state.modeId, std::move(reader),
                std::move(list), &run);
}

std::vector<RunSummary> SortRun::RunsOfList(
    std::vector<DamagedRun>* damaged) const {
  const std::string name =
      ResultDirectoryName(rules_->pack.defaults.result_dir, now_());
  const int levels =
      1 + static_cast<int>(std::count_if(name.begin(), name.end(),
                                         platform::IsPathSeparator));
  ListIdentity list;
  if (!IdentifyList(fs_, mailListPath_, &list).ok()) {
    // Not there, or not to be read: its runs are those of its path.
    list = ListIdentity();
    list.path = platform::AbsolutePath(mailListPath_);
  }
  return FindRuns(fs_, resultsFolder_, levels, list, damaged);
}

std::string SortRun::ResultDirectoryNow() const {
  return ResultDirectoryPath(resultsFolder_, rules_->pack.defaults.result_dir,
                             now_());
}

bool SortRun::Launch(int threadCount, int32_t modeId,
                     std::unique_ptr<platform::LineReader> reader,
                     std::optional<ListIdentity> list,
                     const RunSummary* resumed) {
  // A run that ended by itself while paused leaves the pause behind; it
  // must not hold this run's workers at their first line.
  {
    MutexLock lock(&pauseLock_);
    paused_ = false;
    workersAtGate_ = 0;
  }

  resultDirectory_ =
      resumed != nullptr
          ? resumed->resultDirectory
          : ResultDirectoryPath(resultsFolder_,
                                rules_->pack.defaults.result_dir, now_());
  // A directory that cannot be made is not fatal (the lines are still
  // counted), but it is why every record goes unwritten: the run's report
  // names it.
  std::string directoryFailure;
  if (Status made = EnsureResultDirectory(fs_, resultDirectory_); !made.ok()) {
    directoryFailure = "cannot create the directory: " +
                       (made.code() == std::errc::file_exists
                            ? std::string("a file of that name is in its place")
                            : made.code().message());
  }
  {
    MutexLock lock(&threadsLock_);
    threadFailure_.clear();
  }
  if (!directoryFailure.empty() && resumed != nullptr) {
    view_->ShowMessage("The run in " + resultDirectory_ +
                       " cannot be resumed: " + directoryFailure + "!");
    return false;
  }
  OutputPlan plan;
  plan.resultDirectory = resultDirectory_;
  plan.directoryFailure = directoryFailure;
  // A list a test's factory hands out is no file the journal could tell
  // again.
  if (!openLineReader_) plan.listPath = mailListPath_;
  plan.list = std::move(list);
  plan.listBytes = reader->Length();
  plan.modeId = modeId;
  plan.threads = threadCount;
  plan.delayMs = lineDelay_.count();
  plan.resumed = resumed;
  plan.journal = journalOptions_;
  plan.leaveDamagedJournals = leaveDamagedJournals_;
  plan.damagedJournalAdvice = damagedJournalAdvice_;
  plan.journal.now = now_;
  // What the earlier parts of a resumed run did, as its journal holds it
  // once the result directory is repaired.
  JournalState earlier;
  if (const Status begun = output_.Begin(plan, &earlier); !begun.ok()) {
    view_->ShowMessage(begun.message());
    return false;
  }

  view_->SetStartText("Pause");
  view_->EnableStop(true);

  // No thread of the run exists yet: the locks are free, and taken only
  // so that every guarded member is seen under its lock.
  {
    MutexLock stats(&statsLock_);
    view_->ClearRows();
    rows_.clear();
    rowIndex_.clear();
    spellingIndex_.clear();
    checkedCount_ = 0;
    MutexLock queue(&queueLock_);
    queue_.Clear();
    loadedCount_ = 0;
    listBytes_ = reader->Length();
    bytesRead_ = 0;
    bytesTaken_ = 0;
    endReader_.reset();
    listChecked_ = false;
  }
  resumed_ = resumed != nullptr;
  earlierSettled_ = earlierWritten_ = 0;
  earlierUnansweredLines_ = earlierUnansweredDomains_ = 0;
  runSettled_ = DoneLines();
  if (resumed != nullptr) ShowEarlierParts(earlier);
  {
    MutexLock lock(&workersLock_);
    workerCount_ = 0;
  }
  unanswered_.Clear();
  explanation_.Clear();
  resolvedNames_.Clear();
  readFailed_ = false;
  tooLongCount_ = 0;
  nulCount_ = 0;
  unconvertedCount_ = 0;
  listChanged_ = false;
  lastLineLeftOut_ = false;
  listRead_ = false;
  problemsReported_ = false;

  runReader_ = std::move(reader);
  runModeId_ = modeId;
  modeId_ = modeId;
  runLineDelay_ = lineDelay_;
  runLookAheadLines_ = lookAheadLines_;
  runSayWhereResultsGo_ = sayWhereResultsGo_;
  runExplain_ = explain_;
  running_ = true;
  readerActive_ = true;
  threadFailed_ = false;

  // Before any thread of the run can ask the resolver anything.
  resolver_->BeginRun(runModeId_);

  lookAhead_ = resolver_->StartLookAhead(runModeId_);
  if (lookAhead_) {
    lookAheadDomains_ =
        std::make_shared<LookAheadDomains>(lookAhead_->Window());
    // Without it the workers only wait for their own questions.
    if (!LaunchThread(&SortRun::LookAheadMain, &lookAheadThread_).ok()) {
      lookAhead_.reset();
    }
  }
  // The reader goes last: until it runs no worker finds the list done, so
  // no worker can end the run before it is known whether every thread
  // started.
  std::string failure;
  int launched = 0;
  for (int i = 0; i < threadCount; ++i) {
    std::thread worker;
    // Past the first failure the system is out of threads; stop trying.
    if (Status s = LaunchThread(&SortRun::WorkerMain, &worker); !s.ok()) {
      failure = "The run's worker threads could not all be started (" +
                std::to_string(launched) + " of " +
                std::to_string(threadCount) + ": " + s.Describe() + ")";
      break;
    }
    workers_.push_back(std::move(worker));
    ++launched;
  }
  if (failure.empty()) {
    if (Status s = LaunchThread(&SortRun::ReaderMain, &reader_); !s.ok()) {
      failure =
          "The run's reader thread could not be started (" + s.Describe() + ")";
    }
  }
  if (!failure.empty()) {
    // The run stops before it reads a line; the workers started leave, and
    // the last one to leave says why.
    {
      MutexLock lock(&threadsLock_);
      threadFailure_ = std::move(failure);
    }
    threadFailed_ = true;
    {
      MutexLock lock(&queueLock_);
      readerActive_ = false;
    }
    running_ = false;
    WakeEveryWaiter();
  }
  if (launched == 0) EndWithoutWorkers();
  return true;
}

void SortRun::ShowEarlierParts(const JournalState& state) {
  // The rows in the order the run first wrote to each country, as
  // CountCountry makes them.
  MutexLock stats(&statsLock_);
  for (const JournalTarget& target : state.targets) {
    if (target.records == 0) continue;
    rows_[RowOf(target.country)].count += target.records;
  }
  checkedCount_ = state.written;
  for (size_t i = 0; i < rows_.size(); ++i) {
    view_->SetRowText(static_cast<int>(i), 1, CountText(rows_[i].count));
    view_->SetRowText(static_cast<int>(i), 2,
                      PercentText(rows_[i].count, checkedCount_));
  }
  {
    MutexLock queue(&queueLock_);
    loadedCount_ = state.done.Count();
  }
  runSettled_ = state.done;
  earlierSettled_ = state.done.Count();
  earlierWritten_ = state.written;
  earlierUnansweredLines_ = state.unansweredLines;
  earlierUnansweredDomains_ = state.unansweredDomains;
}

void SortRun::PauseOrResume() {
  bool resumed = false;
  {
    MutexLock lock(&pauseLock_);
    if (paused_) {
      paused_ = false;
      resumed = true;
    }
  }
  if (resumed) {
    output_.Unpark();
    pauseChanged_.SignalAll();
    view_->SetStartText("Pause");
    view_->SetStatusText(0, "running...");
    return;
  }
  view_->SetStartText("Resume");
  {
    MutexLock lock(&pauseLock_);
    paused_ = true;
  }
  // During the pause another program may open the output files freely.
  output_.Park();
  view_->SetStatusText(0, "paused");
}

void SortRun::Stop() {
  // A stop while paused shows the resume first. The gate opens only after
  // `running` is cleared, so the released workers leave instead of taking
  // another line, and their idle texts come after these.
  if (paused_) {
    view_->SetStartText("Pause");
    view_->SetStatusText(0, "running...");
  }
  running_ = false;
  view_->EnableStop(false);
  {
    MutexLock lock(&pauseLock_);
    paused_ = false;
  }
  // The lines in hand are still written, each closing its file after it.
  output_.Park();
  WakeEveryWaiter();
}

bool SortRun::ThreadsAlive() const {
  MutexLock lock(&threadsLock_);
  return liveThreads_ > 0;
}

bool SortRun::WaitUntilFinished(std::chrono::milliseconds timeout) const {
  const auto deadline = CondVar::Clock::now() + timeout;
  MutexLock lock(&threadsLock_);
  while (liveThreads_ > 0) {
    if (!threadsChanged_.WaitUntil(deadline)) return liveThreads_ == 0;
  }
  return true;
}

void SortRun::WaitUntilFinished() const {
  MutexLock lock(&threadsLock_);
  while (liveThreads_ > 0) threadsChanged_.Wait();
}

RunCounters SortRun::Counters() const {
  RunCounters counters;
  // Taken first: the output's lock is never taken with another held.
  const OutputTally output = output_.Tally();
  counters.unwritten = output.unwritten;
  counters.lost = output.lost;
  counters.diskFull = output.diskFull;
  counters.journalFailed = output.journalFailed;
  counters.journalFailure = output.journalFailure;
  MutexLock stats(&statsLock_);
  counters.checked = checkedCount_;
  {
    MutexLock queue(&queueLock_);
    counters.loaded = loadedCount_;
    counters.queued = queue_.Size();
    counters.listBytes = listBytes_;
    counters.bytesRead = bytesRead_;
    counters.bytesTaken = bytesTaken_;
  }
  counters.readFailed = readFailed_;
  counters.tooLong = tooLongCount_;
  counters.nulLines = nulCount_;
  counters.unconvertedLines = unconvertedCount_;
  counters.listChanged = listChanged_;
  counters.lastLineLeftOut = lastLineLeftOut_;
  const UnansweredCount unanswered = unanswered_.Count();
  counters.unansweredLines = unanswered.lines + earlierUnansweredLines_;
  counters.unansweredDomains = unanswered.domains + earlierUnansweredDomains_;
  counters.unansweredDomainsAtLeast = unanswered.domainsAtLeast;
  counters.resumed = resumed_;
  counters.earlierLines = earlierSettled_;
  counters.earlierWritten = earlierWritten_;
  counters.threadFailed = threadFailed_;
  return counters;
}

std::vector<CountryStats> SortRun::Rows() const {
  MutexLock lock(&statsLock_);
  return rows_;
}

int SortRun::workerCount() const {
  MutexLock lock(&workersLock_);
  return workerCount_;
}

Status SortRun::LaunchThread(void (SortRun::*body)(), std::thread* thread) {
  {
    MutexLock lock(&threadsLock_);
    ++liveThreads_;
  }
  try {
    *thread = std::thread(body, this);
    return Status::Ok();
  } catch (const std::system_error& refused) {
    ThreadEnded();
    return Status::SystemError(refused.code(), "cannot start a thread");
  }
}

void SortRun::ThreadEnded() {
  {
    MutexLock lock(&threadsLock_);
    --liveThreads_;
  }
  threadsChanged_.SignalAll();
}

void SortRun::JoinThreads() {
  if (reader_.joinable()) reader_.join();
  if (lookAheadThread_.joinable()) lookAheadThread_.join();
  lookAhead_.reset();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void SortRun::WakeEveryWaiter() {
  // Taking each lock once orders the flag changes before any waiter's next
  // look at them, so no wake-up is lost.
  { MutexLock lock(&queueLock_); }
  queueChanged_.SignalAll();
  { MutexLock lock(&pauseLock_); }
  pauseChanged_.SignalAll();
  WakeLookAhead();
}

void SortRun::EndWithoutWorkers() {
  running_ = false;
  WakeEveryWaiter();
  {
    MutexLock lock(&workersLock_);
    view_->SetStatusText(0, "Stop");
    view_->SetStartText("Start");
    view_->EnableStop(false);
    view_->SetStatusText(1, ThreadsText(workerCount_));
  }
  FinishOutput();
  ReportProblems(false);
}

}  // namespace velmora
