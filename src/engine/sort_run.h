// SortRun: the sorting engine. It holds the current run (or the last one
// when idle): one reader thread streams the mail list into a bounded
// AddressQueue, worker threads classify each line through the
// DomainResolver, count it per country and append it to that country's file
// in the run's result directory. Everything it shows goes through RunView.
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
// time. Locks, each guarding:
//   queueLock    the queue, the loaded count and the bytes read; waits for
//                lines or for the queue to drain sleep on it.
//   statsLock    the rows, the checked count, the view's table and progress
//                text. May be held while taking queueLock, never the reverse.
//   outputLock   every output file: one open, append and close at a time,
//                the ledger of what the run wrote to each, and the first
//                failure to write. Its waiters
//                spin briefly before they sleep (SpinThenBlockMutex): with
//                many lines a second, a sleeping waiter's wake-up would leave
//                the lock idle.
//   workersLock  the worker count and the texts shown on enter and leave.
//   pauseLock    the pause gate; workers also sleep their per-line delay
//                on it, so Stop wakes them.
//   threadsLock  which of the run's threads are still alive.
//   lookAheadLock  the look-ahead's domains under way and lately settled
//                (LookAheadDomains); its walks take it when they settle.
//   the UnansweredTally's own lock, for lines sorted without an answer.
// No other lock is ever taken while one is held, and the view is called only
// under statsLock or workersLock, or with no lock at all.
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
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/address_queue.h"
#include "engine/country_stats.h"
#include "engine/line_pace.h"
#include "engine/look_ahead_domains.h"
#include "engine/output_ledger.h"
#include "engine/run_counters.h"
#include "engine/run_view.h"
#include "engine/spin_mutex.h"
#include "engine/unanswered_tally.h"
#include "platform/file_system.h"
#include "resolve/domain_resolver.h"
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

// Observes the reader filling the queue; for tests. Called on the reader
// thread with queueLock held: it must not call back into the run.
class QueueProbe {
 public:
  virtual ~QueueProbe() = default;
  // A line was appended to the queue.
  virtual void OnQueued(const std::string& line) = 0;
  // A fill ended; the queue held `sizeBefore` lines when it began.
  virtual void OnFill(size_t sizeBefore, size_t sizeAfter) = 0;
};

class SortRun {
 public:
  // Opens the mail list; on failure null, with the reason in `*error`.
  using LineReaderFactory = std::function<std::unique_ptr<platform::LineReader>(
      const std::string&, std::error_code*)>;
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

  // Starts a run of `threadCount` workers under `selectedModeId` (the
  // current mode id when none). Refuses, with a message through the view
  // and no other change, when no mail list is set, when `threadCount` is
  // not above 0 or above kMaxThreadCount, while threads of the previous run
  // are alive, or when the mail list cannot be opened (the message names
  // the file and the reason). True when the run was started.
  bool Start(int threadCount, std::optional<int32_t> selectedModeId);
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
  bool ThreadsAlive() const;
  // Waits until every thread of the last run has ended; false on timeout.
  bool WaitUntilFinished(std::chrono::milliseconds timeout) const;
  void WaitUntilFinished() const;

  // The last run's result directory, ending in the path separator.
  const std::string& resultDirectory() const { return resultDirectory_; }

  // Snapshots taken under the engine's locks (statsLock and queueLock;
  // workersLock). Workers call the view while holding those locks, so a
  // view that makes those calls wait for its UI thread must not call these
  // from that thread while a run's threads are alive.
  RunCounters Counters() const;
  std::vector<CountryStats> Rows() const;
  int workerCount() const;
  // Workers held at the pause gate right now.
  int WorkersAtPauseGate() const;

  // Seams for tests: how the mail list is opened, what time it is, and an
  // observer of the queue. Set them between runs.
  void SetLineReaderFactory(LineReaderFactory factory);
  void SetClock(Clock now);
  void SetQueueProbe(QueueProbe* probe) { probe_ = probe; }
  // For the benchmark that measures what more threads cost, beyond
  // kMaxThreadCount.
  void SetMaxThreadCount(int maxThreads) { maxThreads_ = maxThreads; }

 private:
  // Reader (reader.cc).
  void ReaderMain();
  // Reads the next line into `*line` and trims it; false when it is empty
  // or there is none (then `*more` is cleared, on an error readFailed_ is
  // set).
  bool ReadQueueLine(platform::LineReader* reader, std::string* line,
                     bool* more);

  // Look-ahead (look_ahead.cc).
  void LookAheadMain();
  // Copies up to `most` queued lines from `*next` on into `*batch`, no
  // further than the look-ahead may read; false when the list has no more.
  bool TakeLookAheadLines(uint64_t* next, size_t most,
                          std::vector<std::string>* batch);
  void WakeLookAhead();

  // Workers (worker.cc).
  void WorkerMain();
  void EnterWorker();
  int LeaveWorker();
  std::string TakeLine();
  void CountCountry(const std::string& country);
  void AppendLine(const std::string& path, const std::string& record);
  void RecomputePercents();
  void PassPauseGateAndWait(LinePace* pace);
  void CheckOutputFiles();
  // Once per run, by the last worker to leave: what went wrong, then (when
  // asked and `counted`) where the results are.
  void ReportProblems(bool counted);

  // Thread bookkeeping (sort_run.cc).
  bool LaunchThread(void (SortRun::*body)(), std::thread* thread);
  void ThreadEnded();
  void JoinThreads();
  void WakeEveryWaiter();
  void EndWithoutWorkers();

  RunView* const view_;
  const DomainResolver* const resolver_;
  const ActiveRules* const rules_;
  const std::string resultsFolder_;

  std::string mailListPath_;
  int32_t modeId_ = 0;
  std::chrono::milliseconds lineDelay_ = kDefaultLineDelay;
  size_t lookAheadLines_ = kLookAheadLines;
  bool sayWhereResultsGo_ = false;
  LineReaderFactory openLineReader_;
  Clock now_;
  QueueProbe* probe_ = nullptr;
  int maxThreads_ = kMaxThreadCount;

  // What the threads of a run read; written by Start before they launch.
  // The list is opened by Start, so that a list that cannot be read is
  // refused there, and read by the reader thread.
  std::unique_ptr<platform::LineReader> runReader_;
  int32_t runModeId_ = 0;
  std::chrono::milliseconds runLineDelay_{0};
  size_t runLookAheadLines_ = 0;
  bool runSayWhereResultsGo_ = false;
  std::string resultDirectory_;

  std::atomic<bool> running_{false};
  std::atomic<bool> readerActive_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> readFailed_{false};
  std::atomic<bool> problemsReported_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<uint32_t> unwrittenCount_{0};
  std::atomic<uint64_t> lostCount_{0};
  UnansweredTally unanswered_;

  mutable std::mutex queueLock_;
  std::condition_variable queueChanged_;
  AddressQueue queue_;
  uint32_t loadedCount_ = 0;
  uint64_t listBytes_ = 0;
  uint64_t bytesRead_ = 0;  // of the lines queued so far

  mutable std::mutex statsLock_;
  std::vector<CountryStats> rows_;
  std::unordered_map<std::string, size_t> rowIndex_;  // AsciiLower(name)
  // Every country text counted so far, as the resolver gave it.
  std::unordered_map<std::string, size_t> spellingIndex_;
  uint32_t checkedCount_ = 0;
  std::string progressText_;  // the last progress text, its memory reused

  SpinThenBlockMutex outputLock_;
  OutputLedger ledger_;
  // What went wrong first for the records that could not be written (the
  // result directory's creation, or an open or write); empty while nothing
  // did.
  std::string firstWriteFailure_;

  mutable std::mutex workersLock_;
  int workerCount_ = 0;

  mutable std::mutex pauseLock_;
  std::condition_variable pauseChanged_;
  int workersAtGate_ = 0;

  mutable std::mutex threadsLock_;
  mutable std::condition_variable threadsChanged_;
  int liveThreads_ = 0;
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
