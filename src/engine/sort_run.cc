// SortRun's commands and the life of its threads.

#include "engine/sort_run.h"

#include <system_error>
#include <utility>

#include "engine/mail_list.h"
#include "engine/result_directory.h"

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
      now_([] { return std::time(nullptr); }) {}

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
  SpinThenBlockLock lock(&outputLock_);
  ledger_.SetFileSystem(fs);
}

void SortRun::SetLineReaderFactory(LineReaderFactory factory) {
  openLineReader_ = std::move(factory);
}

void SortRun::SetClock(Clock now) { now_ = std::move(now); }

bool SortRun::Start(int threadCount, std::optional<int32_t> selectedModeId) {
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
  // A list removed or locked since it was chosen is refused here, naming
  // it: a run over nothing would end at once and look like a success.
  std::error_code openError;
  std::unique_ptr<platform::LineReader> reader;
  if (openLineReader_) {
    reader = openLineReader_(mailListPath_, &openError);
  } else if (Status s = fs_->OpenLineReader(mailListPath_, &reader); !s.ok()) {
    openError = s.code();
  }
  if (reader == nullptr) {
    view_->ShowMessage(MailListProblem(fs_, mailListPath_, openError));
    return false;
  }
  if (const std::string problem = MailListEncodingProblem(
          mailListPath_, reader->Peek(kMailListHeadBytes));
      !problem.empty()) {
    view_->ShowMessage(problem);
    return false;
  }

  if (selectedModeId) modeId_ = *selectedModeId;
  // A run that ended by itself while paused leaves the pause behind; it
  // must not hold this run's workers at their first line.
  {
    MutexLock lock(&pauseLock_);
    paused_ = false;
    workersAtGate_ = 0;
  }

  view_->SetStartText("Pause");
  view_->EnableStop(true);

  resultDirectory_ = ResultDirectoryPath(
      resultsFolder_, rules_->pack.defaults.result_dir, now_());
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
  {
    MutexLock lock(&workersLock_);
    workerCount_ = 0;
  }
  {
    SpinThenBlockLock lock(&outputLock_);
    ledger_.Clear();
    firstWriteFailure_ = std::move(directoryFailure);
  }
  unwrittenCount_ = 0;
  lostCount_ = 0;
  unanswered_.Clear();
  readFailed_ = false;
  tooLongCount_ = 0;
  nulCount_ = 0;
  listChanged_ = false;
  lastLineLeftOut_ = false;
  problemsReported_ = false;

  runReader_ = std::move(reader);
  runModeId_ = modeId_;
  runLineDelay_ = lineDelay_;
  runLookAheadLines_ = lookAheadLines_;
  runSayWhereResultsGo_ = sayWhereResultsGo_;
  running_ = true;
  readerActive_ = true;

  if (!LaunchThread(&SortRun::ReaderMain, &reader_)) {
    MutexLock lock(&queueLock_);
    readerActive_ = false;
  }
  lookAhead_ = resolver_->StartLookAhead(runModeId_);
  if (lookAhead_) {
    lookAheadDomains_ =
        std::make_shared<LookAheadDomains>(lookAhead_->Window());
    // Without it the workers only wait for their own questions.
    if (!LaunchThread(&SortRun::LookAheadMain, &lookAheadThread_)) {
      lookAhead_.reset();
    }
  }
  int launched = 0;
  for (int i = 0; i < threadCount; ++i) {
    std::thread worker;
    // Past the first failure the system is out of threads; stop trying.
    if (!LaunchThread(&SortRun::WorkerMain, &worker)) break;
    workers_.push_back(std::move(worker));
    ++launched;
  }
  if (launched == 0) EndWithoutWorkers();
  return true;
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
  counters.unwritten = unwrittenCount_;
  counters.lost = lostCount_;
  counters.readFailed = readFailed_;
  counters.tooLong = tooLongCount_;
  counters.nulLines = nulCount_;
  counters.listChanged = listChanged_;
  counters.lastLineLeftOut = lastLineLeftOut_;
  const UnansweredCount unanswered = unanswered_.Count();
  counters.unansweredLines = unanswered.lines;
  counters.unansweredDomains = unanswered.domains;
  counters.unansweredDomainsAtLeast = unanswered.domainsAtLeast;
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

bool SortRun::LaunchThread(void (SortRun::*body)(), std::thread* thread) {
  {
    MutexLock lock(&threadsLock_);
    ++liveThreads_;
  }
  try {
    *thread = std::thread(body, this);
    return true;
  } catch (const std::system_error&) {
    ThreadEnded();
    return false;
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
  MutexLock lock(&workersLock_);
  view_->SetStatusText(0, "Stop");
  view_->SetStartText("Start");
  view_->EnableStop(false);
  view_->SetStatusText(1, ThreadsText(workerCount_));
}

}  // namespace velmora
