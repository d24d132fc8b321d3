// SortRun: the sorting engine. It holds the current run (or the last one
// when idle): one reader thread streams the mail list into a bounded
// AddressQueue, worker threads classify each line through the
// DomainResolver, count it per country and append it to that country's file
// in the run's result directory. Everything it shows goes through RunView.
// A name met again in the run takes the country found for it while the
// resolver says that stands (ResolvedNames), instead of the whole chain.
//
// The run's output belongs to a RunOutput (output/run_output.h): the files,
// kept open for the run, and the journal in the result directory, which
// holds the intent of every record before it is appended, so that a run
// killed at any instant is resumed exactly (Resume), and the same list is
// not sorted twice into one directory by mistake (RunsOfList tells the
// front end what is there). A worker hands it each line's record and
// country and learns whether the record was written or the run must stop:
// a full disk, or a journal that cannot be written, stops the run as Stop
// does; Resume completes it.
//
// Between the reader and the workers, a look-ahead thread (look_ahead.cc)
// reads the queued lines before the workers take them and has the
// resolver's LookAheadSession fetch what resolving their domains will ask,
// without waiting: many domains at once, so that a worker finds its answers
// at hand or already on the wire. It stays at most kLookAheadLines lines
// ahead of the workers and keeps at most the session's window of domains
// under way; it changes nothing the workers do, and ends with the run,
// withdrawing what it had not sent.
//
// Threads and locks. The commands (Start, PauseOrResume, Stop) come from the
// front end's thread; Stop and PauseOrResume may also come from another
// thread (the command line stops from its signal watcher), one command at a
// time. Each member says which lock guards it (GUARDED_BY, checked by
// clang's thread-safety analysis). Locks, each guarding:
//   statsLock    the rows, the checked count, the view's table and progress
//                text.
//   queueLock    the queue, the loaded count and the bytes read, the open
//                list between the reader's end and the run's; waits for
//                lines or for the queue to drain sleep on it. Held only for
//                moments: the reader reads the mail list with no lock held
//                and takes queueLock to move the lines in, so neither a
//                worker's take nor a Stop ever waits on the disk.
//   workersLock  the worker count and the texts shown on enter and leave.
//   pauseLock    the pause gate; workers also sleep their per-line delay
//                on it, so Stop wakes them.
//   threadsLock  which of the run's threads are still alive.
//   lookAheadLock  the look-ahead's domains under way and lately settled
//                (LookAheadDomains); its walks take it when they settle.
//   the UnansweredTally's own lock, for lines sorted without an answer.
//   the ResolvedNames' shard locks, for the countries of names already
//                resolved in this run (workers, and the look-ahead, which
//                fetches nothing for them).
//   the RunOutput's own lock, for every output file and the journal: taken
//                by workers with no other lock held, and by the commands
//                (Park, Unpark, Tally) with none either.
// One nesting only: queueLock under statsLock (a worker counting a line
// reads the queue for the progress text; Counters does the same), declared
// with ACQUIRED_AFTER. No other lock is taken while one is held.
//
// The view is called with statsLock held (the rows and the progress text:
// by workers, and by Start for ClearRows), with workersLock held (the texts
// of a worker entering or leaving; EndWithoutWorkers on the command's
// thread), or with no lock (the commands' texts, the last worker's
// report); never with any other lock. While a run's workers are alive the
// command's thread takes only pauseLock, queueLock, threadsLock,
// lookAheadLock and the RunOutput's lock (Park and Unpark, for a pause or a
// stop), which no thread holds while calling the view: a view that
// makes worker calls wait for that thread never deadlocks with it.
//
// The threads are owned and joined. A Start while threads of the previous
// run are still alive is refused with a message and changes nothing; once
// they have all ended, Start joins them at once and goes on. Destroying the
// SortRun stops the run and joins every thread: after the destructor,
// nothing touches the run, the view, the resolver or the rules again.
//
// The view may be called during the destructor (workers leaving). A window
// view that hands worker calls to its UI thread and waits for them must stop
// waiting (apply or drop them on the calling thread) before it destroys the
// SortRun from that UI thread, or the join waits for a call that the UI
// thread can no longer apply.

#ifndef VELMORA_ENGINE_SORT_RUN_H_
#define VELMORA_ENGINE_SORT_RUN_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "engine/address_queue.h"
#include "engine/country_stats.h"
#include "engine/domain_resolver.h"
#include "engine/line_pace.h"
#include "engine/look_ahead_domains.h"
#include "engine/explain_table.h"
#include "engine/resolved_names.h"
#include "engine/run_counters.h"
#include "engine/run_view.h"
#include "engine/unanswered_tally.h"
#include "output/done_lines.h"
#include "output/run_discovery.h"
#include "output/run_identity.h"
#include "output/run_journal.h"
#include "output/run_output.h"
#include "platform/file_system.h"
#include "rules/rule_tables.h"

namespace velmora {

// The pace of each worker unless SetLineDelay says otherwise: one counted
// line per delay, the pause after a line lasting until the next is due
// (LinePace).
constexpr std::chrono::milliseconds kDefaultLineDelay{50};

// The most worker threads a run starts. Past about this many, on the two
// cores it was measured on, the workers no longer keep their pace, and a
// stop and the threads' start take ever longer (bench/README.md); a number
// far beyond it (a slip of the finger) would start threads until the
// system refuses.
constexpr int kMaxThreadCount = 1000;

// How far the look-ahead reads ahead of the workers, in lines. Far enough
// that a question whose answer was lost is asked again before a worker
// at full speed gets there; the lines are in the queue anyway, so it costs
// no memory.
constexpr size_t kLookAheadLines = 100000;

namespace testing {
class SortRunPeer;
}  // namespace testing

// Observes the reader filling the queue; for tests, which set it through
// testing::SortRunPeer. Called on the reader thread with queueLock held: it
// must not call back into the run.
class QueueProbe {
 public:
  virtual ~QueueProbe() = default;
  // A line was appended to the queue.
  virtual void OnQueued(const std::string& line) = 0;
  // The queue's lines and bytes (AddressQueue::Bytes) when a fill began
  // and when it ended.
  struct Fill {
    size_t before;
    size_t after;
    uint64_t bytesBefore;
    uint64_t bytesAfter;
  };
  // A fill ended.
  virtual void OnFill(const Fill& fill) = 0;
};

class SortRun {
 public:
  // Opens the mail list; on failure null, with the reason in `*error`.
  using LineReaderFactory = std::function<Status(
      const std::string&, std::unique_ptr<platform::LineReader>*)>;
  using Clock = std::function<std::time_t()>;

  // `view`, `resolver` and `rules` must outlive the SortRun; the rules must
  // not change while a run is active. `resultsFolder` ends in the path
  // separator; the result directories are created in it (the executable's
  // folder, unless the front end chose another).
  SortRun(RunView* view, const DomainResolver* resolver,
          const ActiveRules* rules, std::string resultsFolder);
  ~SortRun();

  SortRun(const SortRun&) = delete;
  SortRun& operator=(const SortRun&) = delete;

  // Settings, taken over by the next Start.
  void SetMailListPath(const std::string& path) { mailListPath_ = path; }
  const std::string& mailListPath() const { return mailListPath_; }
  void SetModeId(int32_t modeId) { modeId_ = modeId; }
  int32_t modeId() const { return modeId_; }
  // A worker's pace, one counted line per delay (LinePace); zero means no
  // pause at all.
  void SetLineDelay(std::chrono::milliseconds delay) { lineDelay_ = delay; }
  // How far the look-ahead reads ahead of the workers, in lines.
  void SetLookAheadLines(size_t lines) { lookAheadLines_ = lines; }
  // Whether a run that sorted lines ends with a message through the view
  // naming its result directory: for a front end that put the results
  // somewhere the user did not choose and would not look.
  void SetSayWhereResultsGo(bool on) { sayWhereResultsGo_ = on; }
  // Whether runs keep, for each distinct name asked, why its lines went
  // where they did (explanation()); off by default, and free then.
  void SetExplain(bool on) { explain_ = on; }

  // Starts a run of `threadCount` workers under `selectedModeId` (the
  // current mode id when none). Refuses, with a message through the view
  // and no other change, when no mail list is set, when `threadCount` is
  // not above 0 or above kMaxThreadCount, while threads of the previous run
  // are alive, when the mail list cannot be opened or begins with a UTF-16
  // or UTF-32 byte-order mark (the message names the file and the reason:
  // CheckMailList), or while another run writes to the same result
  // directory. True when the run was started. Unfinished runs of the same
  // list (unchanged) in that result directory are abandoned: this run sorts
  // the whole list once more. A run whose reader or a worker the system
  // cannot start stops before it reads a line, says which and why, and is
  // counted (RunCounters::threadFailed); it can be resumed.
  bool Start(int threadCount, std::optional<int32_t> selectedModeId);
  // Continues the unfinished run whose journal is at `statePath` (from
  // RunsOfList) with `threadCount` workers: sorts exactly the lines of the
  // mail list it has not settled, in its mode, into its result directory,
  // and shows the whole run's counts; records of earlier parts that their
  // files no longer hold are counted lost and not sorted again. Refuses as
  // Start does, when its journal is damaged, and when the list (the file
  // opened, its size, time and ends) or the rule pack is not the run's any
  // more.
  bool Resume(int threadCount, const std::string& statePath);

  // The runs of the mail list whose journals are in result directories of
  // the results folder, newest first: of its file (ListIdentity::SameFile,
  // changed since or not) under any path or link, or by its path when it
  // cannot be opened now. `*damaged` (when given) gets the journals on the
  // way that may be the list's but cannot be read (FindRuns).
  std::vector<RunSummary> RunsOfList(
      std::vector<DamagedRun>* damaged = nullptr) const;
  // The result directory a run started now would write to.
  std::string ResultDirectoryNow() const;
  // What the next Start does with a damaged journal in its result
  // directory: refuses, with one message ending with `afresh` (how the
  // front end sorts the list afresh beside it; empty when it has no way),
  // unless `leave`: the journal is left as it is and the run starts beside
  // it.
  void SetDamagedJournals(bool leave, std::string afresh) {
    leaveDamagedJournals_ = leave;
    damagedJournalAdvice_ = std::move(afresh);
  }
  // How the run's journal is kept (for benchmarks and tests); between runs.
  void SetJournalOptions(const JournalOptions& options) {
    journalOptions_ = options;
  }
  // Pauses a running run after the lines in hand, or resumes it.
  void PauseOrResume();
  // Ends the run: workers finish the line in hand, count and write it, and
  // leave; the last one puts the view back to idle.
  void Stop();

  // Whether a run is active (set by Start, cleared by Stop or by the last
  // worker to leave).
  bool running() const { return running_; }
  bool paused() const { return paused_; }
  // Whether any thread of the last run has not ended yet.
  bool ThreadsAlive() const EXCLUDES(threadsLock_);
  // Waits until every thread of the last run has ended; false on timeout.
  bool WaitUntilFinished(std::chrono::milliseconds timeout) const
      EXCLUDES(threadsLock_);
  void WaitUntilFinished() const EXCLUDES(threadsLock_);

  // The last run's result directory, ending in the path separator.
  const std::string& resultDirectory() const { return resultDirectory_; }
  // Whether the last run continued an earlier one.
  bool resumed() const { return resumed_; }
  // Why the last run's lines went where they did: those it sorted itself
  // (a resumed run's earlier parts are not in it). Null when it was not
  // asked to explain.
  const ExplainTable* explanation() const {
    return runExplain_ ? &explanation_ : nullptr;
  }

  // Snapshots taken under the engine's locks (statsLock and queueLock;
  // workersLock). Workers call the view while holding those locks, so a
  // view that makes those calls wait for its UI thread must not call these
  // from that thread while a run's threads are alive.
  RunCounters Counters() const EXCLUDES(statsLock_, queueLock_);
  std::vector<CountryStats> Rows() const EXCLUDES(statsLock_);
  int workerCount() const EXCLUDES(workersLock_);

  // The files and folders the run reads and writes: the real disk unless
  // set (between runs) to another FileSystem, which must outlive the
  // SortRun.
  void SetFileSystem(platform::FileSystem* fs);

  // Seams for tests: how the mail list is opened (by default through the
  // FileSystem; a run of a list opened otherwise keeps no journal, which
  // tells a list by its file) and what time it is. Set them between runs.
  void SetLineReaderFactory(LineReaderFactory factory);
  void SetClock(Clock now);
  // For the benchmark that measures what more threads cost, beyond
  // kMaxThreadCount.
  void SetMaxThreadCount(int maxThreads) { maxThreads_ = maxThreads; }

 private:
  // What only the tests look at or set: the queue's observer, the workers
  // held at the pause gate (tests/engine/sort_run_peer.h).
  friend class testing::SortRunPeer;

  // Reader (reader.cc).
  void ReaderMain();
  // Reads the next line into `*line` and trims it; false when it is to be
  // left out (empty, too long, the unended last line of a list that has
  // changed) or there is none (then `*more` is cleared, on an error
  // readFailed_ is set). `*first`: no line has been read yet.
  // Reads the file, so never under queueLock.
  bool ReadQueueLine(platform::LineReader* reader, bool* first,
                     std::string* line, bool* more) EXCLUDES(queueLock_);
  // By the last worker: whether the list changed during the run, asked of
  // the list the reader left open; then closes it.
  void CheckListUnchanged() EXCLUDES(queueLock_);

  // Look-ahead (look_ahead.cc).
  void LookAheadMain();
  // Reads up to `most` queued lines from `*next` on, no further than the
  // look-ahead may read, and copies their domains into `*domains`; false
  // when the list has no more.
  bool TakeLookAheadDomains(uint64_t* next, size_t most,
                            std::vector<std::string>* domains)
      EXCLUDES(queueLock_);
  void WakeLookAhead();

  // Workers (worker.cc).
  void WorkerMain();
  void EnterWorker() EXCLUDES(workersLock_);
  int LeaveWorker() EXCLUDES(workersLock_);
  // The next line and its number in the list; empty when there is none.
  std::string TakeLine(uint64_t* number) EXCLUDES(statsLock_, queueLock_);
  // Counts a line for `*country`, which becomes its row's name: the line
  // goes to that row's file. Takes statsLock, and queueLock inside it: the
  // one nesting.
  void CountCountry(std::string* country) EXCLUDES(statsLock_, queueLock_);
  // The table's row of `country`, made when it has none: one row per name
  // without regard to letter case, named as it was first spelt ("Others" for
  // the fallback in any case), new rows before a final "Others".
  size_t RowOf(const std::string& country) REQUIRES(statsLock_);
  // Stops the run from a worker or the reader, as Stop does, for a full
  // disk or a journal that cannot be written.
  void StopFromWorker() EXCLUDES(queueLock_, pauseLock_);
  // Once per run, by the last thread to leave: every output file looked at
  // and closed, the journal's last state.
  void FinishOutput();
  void RecomputePercents() EXCLUDES(statsLock_);
  void PassPauseGateAndWait(LinePace* pace) EXCLUDES(pauseLock_);
  // Once per run, by the last worker to leave: what went wrong, then (when
  // asked and `counted`) where the results are.
  void ReportProblems(bool counted);

  // Thread bookkeeping (sort_run.cc).
  // Starts `body` on `*thread`; the system's refusal ("cannot start a
  // thread", and why) when it has no thread to give.
  Status LaunchThread(void (SortRun::*body)(), std::thread* thread)
      EXCLUDES(threadsLock_);
  void ThreadEnded() EXCLUDES(threadsLock_);
  void JoinThreads();
  void WakeEveryWaiter() EXCLUDES(queueLock_, pauseLock_);
  // A run none of whose workers could be started ends as the last worker
  // would end it.
  void EndWithoutWorkers() EXCLUDES(workersLock_);
  // Start's and Resume's checks of the settings and the last run's
  // threads; a refusal is shown.
  bool CanStart(int threadCount);
  // The mail list opened for the run; null, with the reason shown, when it
  // cannot be.
  std::unique_ptr<platform::LineReader> OpenList();
  // The identity of the list `reader` has open (IdentifyOpenList); none for
  // a list a test's factory opened, or one that cannot be read.
  std::optional<ListIdentity> IdentityOf(platform::LineReader* reader) const;
  // What Start and Resume share once they know the run (a new one in mode
  // `modeId`, or `resumed`): the result directory and the run's output,
  // the counters, the threads. False, with the reason shown, when another
  // run holds the result directory or it cannot be repaired.
  // `list`: the identity of the list `reader` has open, when it has one.
  bool Launch(int threadCount, int32_t modeId,
              std::unique_ptr<platform::LineReader> reader,
              std::optional<ListIdentity> list, const RunSummary* resumed);
  // The rows and counts of a resumed run's earlier parts.
  void ShowEarlierParts(const JournalState& state) EXCLUDES(statsLock_);

  RunView* const view_;
  const DomainResolver* const resolver_;
  const ActiveRules* const rules_;
  const std::string resultsFolder_;

  std::string mailListPath_;
  int32_t modeId_ = 0;
  std::chrono::milliseconds lineDelay_ = kDefaultLineDelay;
  size_t lookAheadLines_ = kLookAheadLines;
  bool sayWhereResultsGo_ = false;
  bool explain_ = false;
  platform::FileSystem* fs_;
  LineReaderFactory openLineReader_;
  Clock now_;
  QueueProbe* probe_ = nullptr;
  // Set between runs (by tests); the threads only read it.
  QueueBounds queueBounds_;
  int maxThreads_ = kMaxThreadCount;

  // What the threads of a run read; written by Start before they launch.
  // The list is opened by Start, so that a list that cannot be read is
  // refused there, and read by the reader thread.
  std::unique_ptr<platform::LineReader> runReader_;
  // The lines earlier parts settled (a resumed run), which the reader
  // leaves out.
  DoneLines runSettled_;
  int32_t runModeId_ = 0;
  std::chrono::milliseconds runLineDelay_{0};
  size_t runLookAheadLines_ = 0;
  bool runSayWhereResultsGo_ = false;
  bool runExplain_ = false;
  std::string resultDirectory_;

  std::atomic<bool> running_{false};
  std::atomic<bool> readerActive_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> readFailed_{false};
  // Lines left out: longer than kMaxLineBytes; holding a NUL byte (counted
  // by the workers with the lines without an address).
  std::atomic<uint64_t> tooLongCount_{0};
  std::atomic<uint64_t> nulCount_{0};
  // Lines sorted by their domain as written, since it has no name to ask
  // (DomainResolver::NameToAsk failed).
  std::atomic<uint64_t> unconvertedCount_{0};
  // The list's size or last modification changed during the run; its last
  // line, which no line break ended, was left out for it.
  std::atomic<bool> listChanged_{false};
  std::atomic<bool> lastLineLeftOut_{false};
  // The reader read the whole list (it was not stopped, nor failed).
  std::atomic<bool> listRead_{false};
  std::atomic<bool> threadFailed_{false};
  bool resumed_ = false;
  // What earlier parts of a resumed run had settled and written.
  uint64_t earlierSettled_ = 0;
  uint64_t earlierWritten_ = 0;
  uint64_t earlierUnansweredLines_ = 0;
  uint64_t earlierUnansweredDomains_ = 0;
  JournalOptions journalOptions_;
  bool leaveDamagedJournals_ = false;
  std::string damagedJournalAdvice_;
  std::atomic<bool> problemsReported_{false};
  std::atomic<bool> destroying_{false};
  UnansweredTally unanswered_;
  // Filled by the workers while runExplain_ is set.
  ExplainTable explanation_;
  // The countries found for the names asked in this run, while they stand.
  ResolvedNames resolvedNames_;
  // The run's output files and journal, with their own lock.
  RunOutput output_;

  mutable Mutex statsLock_;
  std::vector<CountryStats> rows_ GUARDED_BY(statsLock_);
  // AsciiLower(name)
  std::unordered_map<std::string, size_t> rowIndex_ GUARDED_BY(statsLock_);
  // Every country text counted so far, as the resolver gave it.
  std::unordered_map<std::string, size_t> spellingIndex_ GUARDED_BY(statsLock_);
  uint64_t checkedCount_ GUARDED_BY(statsLock_) = 0;
  // The last progress text, its memory reused.
  std::string progressText_ GUARDED_BY(statsLock_);

  // The one nesting of the run's locks: statsLock, then queueLock.
  mutable Mutex queueLock_ ACQUIRED_AFTER(statsLock_);
  CondVar queueChanged_{&queueLock_};
  AddressQueue queue_ GUARDED_BY(queueLock_);
  uint64_t loadedCount_ GUARDED_BY(queueLock_) = 0;
  uint64_t listBytes_ GUARDED_BY(queueLock_) = 0;
  // Of the lines queued so far.
  uint64_t bytesRead_ GUARDED_BY(queueLock_) = 0;
  // Of the lines workers have taken so far: once the run has ended, the
  // bytes sorted.
  uint64_t bytesTaken_ GUARDED_BY(queueLock_) = 0;
  // The list, left open by the reader for the last worker to ask whether
  // it changed during the run; `listChecked`: the last worker has asked,
  // and a reader ending later closes the list itself.
  std::unique_ptr<platform::LineReader> endReader_ GUARDED_BY(queueLock_);
  bool listChecked_ GUARDED_BY(queueLock_) = false;

  mutable Mutex workersLock_;
  int workerCount_ GUARDED_BY(workersLock_) = 0;

  mutable Mutex pauseLock_;
  CondVar pauseChanged_{&pauseLock_};
  int workersAtGate_ GUARDED_BY(pauseLock_) = 0;

  mutable Mutex threadsLock_;
  mutable CondVar threadsChanged_{&threadsLock_};
  int liveThreads_ GUARDED_BY(threadsLock_) = 0;
  // Which thread of the run could not be started, and why; empty while
  // all were. Such a run stops before its reader runs.
  std::string threadFailure_ GUARDED_BY(threadsLock_);
  // Written by Start and joined by Start and the destructor, on the
  // commands' thread only.
  std::thread reader_;
  std::thread lookAheadThread_;
  std::vector<std::thread> workers_;

  // The run's look-ahead, when its resolver has one; set by Start, ended
  // when its thread is joined.
  std::unique_ptr<LookAheadSession> lookAhead_;
  std::shared_ptr<LookAheadDomains> lookAheadDomains_;
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_SORT_RUN_H_
