// The worker threads: classify each line, count it and append it to its
// country's output file.

#include <cstdio>
#include <string>

#include "base/checksum.h"
#include "base/text.h"
#include "engine/line_pace.h"
#include "engine/mail_list.h"
#include "output/output_files.h"
#include "engine/records.h"
#include "engine/sort_run.h"
#include "rules/rule_pack.h"

namespace velmora {

namespace {

// How long a worker that found the queue empty waits before it looks
// again; new lines, the reader's end or a stop wake it earlier.
constexpr std::chrono::milliseconds kEmptyQueuePeriod{500};

// A worker reuses its domain and name texts from line to line, unless a
// line made them larger than this.
constexpr size_t kKeptDomainCapacity = 1024;

constexpr char kResultsAreIn[] = "The result files are in ";

constexpr char kReadFailed[] =
    "Reading the mail list failed; only the lines read before the error "
    "were sorted!";

std::string DiskFullText(uint64_t lines) {
  return "The disk is full: the run stopped after " + std::to_string(lines) +
         " line" + (lines == 1 ? "" : "s") +
         ". Free some space and resume it.";
}

// The count's sentence, then where and why: the result directory and the
// first failure, each on a line of its own.
std::string UnwrittenText(uint64_t count, const std::string& directory,
                          const std::string& firstFailure) {
  return std::to_string(count) + (count == 1 ? " record" : " records") +
         " could not be written to the result directory!" +
         "\nResult directory: " + directory + "\nFirst error: " +
         firstFailure;
}

// The journal could not be made or kept: why, and what that means.
std::string JournalFailureText(const std::string& why,
                               const std::string& directory, bool stopped,
                               uint64_t written) {
  if (stopped) {
    return "The run's journal in " + directory + " could not be written (" +
           why + "): the run stopped after " + std::to_string(written) +
           " line" + (written == 1 ? "" : "s") +
           ". Resume it once the journal can be written.";
  }
  return "The run's journal could not be kept in " + directory + " (" + why +
         "): had the run been interrupted, it could not be resumed.";
}

std::string LostText(uint64_t count) {
  char text[192];
  std::snprintf(text, sizeof text,
                "%llu record%s written to the result directory %s lost: "
                "another program removed or cut short an output file!",
                static_cast<unsigned long long>(count), count == 1 ? "" : "s",
                count == 1 ? "was" : "were");
  return text;
}

std::string UnansweredText(const UnansweredCount& count) {
  char domains[64];
  std::snprintf(domains, sizeof domains, "%s%llu domain%s",
                count.domainsAtLeast ? "more than " : "",
                static_cast<unsigned long long>(count.domains),
                count.domains == 1 && !count.domainsAtLeast ? "" : "s");
  char text[320];
  std::snprintf(text, sizeof text,
                "DNS gave no answer for %s, even after retries: %s %llu "
                "line%s %s sorted without it and may be under the wrong "
                "country or Others!",
                domains,
                count.domains == 1 && !count.domainsAtLeast ? "its" : "their",
                static_cast<unsigned long long>(count.lines),
                count.lines == 1 ? "" : "s", count.lines == 1 ? "was" : "were");
  return text;
}

std::string UnconvertedText(uint64_t lines) {
  char text[320];
  std::snprintf(text, sizeof text,
                "%llu line%s had a domain that could not be converted to its "
                "ASCII form (not valid text, or a label IDNA 2008 refuses): "
                "%s sorted by the domain as written and may be under "
                "Others!",
                static_cast<unsigned long long>(lines), lines == 1 ? "" : "s",
                lines == 1 ? "it was" : "they were");
  return text;
}

}  // namespace

void SortRun::WorkerMain() {
  EnterWorker();
  LinePace pace(runLineDelay_, LinePace::Clock::now());
  std::string domain;
  std::string name;
  RecentNames recentNames(&resolvedNames_);
  while (running_) {
    uint64_t number = 0;
    std::string line = TakeLine(&number);
    if (line.empty() || !running_) break;
    if (runLineDelay_.count() > 0) pace.LineStarted(LinePace::Clock::now());

    const AddressField field = LocateAddress(line);
    if (!DomainOfLine(line, field, &domain)) {
      if (HoldsNul(line)) ++nulCount_;
      if (output_.Skip(number).kind == WriteOutcome::kStopRun) {
        StopFromWorker();
      }
      continue;
    }

    // What DNS is asked and the TLD tokens see: one name for every spelling
    // of a domain.
    if (!resolver_->NameToAsk(domain, &name).ok()) ++unconvertedCount_;
    ResolveNotes notes;
    notes.explain = runExplain_;
    std::string country;
    // A name met before has its country while the answers behind it hold;
    // an explanation asks for every line's own why.
    const ResolvedNames::Clock::time_point now = ResolvedNames::Clock::now();
    if (runExplain_ || !recentNames.Find(name, now, &country)) {
      country = resolver_->ResolveCountry(name, runModeId_, &notes);
      if (notes.dnsUnanswered) {
        unanswered_.Add(name);
      } else if (!runExplain_ && now < notes.reusableUntil) {
        resolvedNames_.Add(name, country, notes.reusableUntil);
        recentNames.Keep(name, country, notes.reusableUntil);
      }
    }
    if (runExplain_) explanation_.Add(number, domain, name, country, notes);
    // A line may be very long; do not keep more copies of it around.
    if (domain.capacity() > kKeptDomainCapacity) std::string().swap(domain);
    if (name.capacity() > kKeptDomainCapacity) std::string().swap(name);
    if (country.empty()) country = kOthersName;

    CountCountry(&country);
    const WriteOutcome outcome =
        output_.Write(number, country, OutputRecord(std::move(line), field),
                      notes.dnsUnanswered);
    if (outcome.kind == WriteOutcome::kStopRun) StopFromWorker();
    PassPauseGateAndWait(&pace);
  }
  if (LeaveWorker() == 0) {
    WakeLookAhead();
    bool counted;
    {
      MutexLock lock(&statsLock_);
      counted = checkedCount_ > 0;
    }
    if (counted) RecomputePercents();
    CheckListUnchanged();
    FinishOutput();
    ReportProblems(counted);
  }
  ThreadEnded();
}

void SortRun::EnterWorker() {
  MutexLock lock(&workersLock_);
  ++workerCount_;
  if (workerCount_ == 1) {
    view_->SetStatusText(0, "Running...");
    view_->EnableStop(true);
  }
  view_->SetStatusText(1, ThreadsText(workerCount_));
}

int SortRun::LeaveWorker() {
  MutexLock lock(&workersLock_);
  --workerCount_;
  if (workerCount_ == 0) {
    running_ = false;
    view_->SetStatusText(0, "Stop");
    view_->SetStartText("Start");
    view_->EnableStop(false);
  }
  view_->SetStatusText(1, ThreadsText(workerCount_));
  return workerCount_;
}

std::string SortRun::TakeLine(uint64_t* number) {
  std::string line;
  for (;;) {
    // Noted before the take: a reader that had already finished has
    // queued everything it ever will, so an empty take then means the end.
    const bool readerWasActive = readerActive_;
    MutexLock lock(&queueLock_);
    const bool aboveMarks =
        queueBounds_.AboveRefillMarks(queue_.Size(), queue_.Bytes());
    if (queue_.TakeFirst(&line, number, &bytesTaken_)) {
      // The reader waits for the queue to drain to its refill marks.
      if (aboveMarks &&
          !queueBounds_.AboveRefillMarks(queue_.Size(), queue_.Bytes())) {
        queueChanged_.SignalAll();
      }
      return line;
    }
    if (!readerWasActive) return line;
    const auto deadline = CondVar::Clock::now() + kEmptyQueuePeriod;
    while (queue_.Size() == 0 && readerActive_ && running_) {
      if (!queueChanged_.WaitUntil(deadline)) break;
    }
    if (!running_) return std::string();
  }
}

size_t SortRun::RowOf(const std::string& country) {
  // The resolver gives the same few texts over and over: look the text up
  // as it is first, and fold its case only when it is new.
  const auto seen = spellingIndex_.find(country);
  if (seen != spellingIndex_.end()) return seen->second;
  const std::string key = AsciiLower(country);
  const auto found = rowIndex_.find(key);
  size_t index;
  if (found != rowIndex_.end()) {
    index = found->second;
  } else {
    // The fallback in another case ("others" from a database) is the
    // fallback itself: one row, kept last, and one file.
    const std::string name =
        key == AsciiLower(kOthersName) ? std::string(kOthersName) : country;
    index = rows_.size();
    if (!rows_.empty() && rows_.back().name == kOthersName) {
      // New rows go before a final "Others", which moves down one.
      index = rows_.size() - 1;
      for (auto* map : {&rowIndex_, &spellingIndex_}) {
        for (auto& entry : *map) {
          if (entry.second == index) entry.second = index + 1;
        }
      }
    }
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index),
                 CountryStats{name, 0});
    rowIndex_.emplace(key, index);
    // A name from the database may hold a line break, a tab or an escape
    // sequence: the table shows it without them, one row per country.
    view_->InsertRow(static_cast<int>(index), ReplaceControls(name, ' '));
  }
  spellingIndex_.emplace(country, index);
  return index;
}

void SortRun::CountCountry(std::string* country) {
  MutexLock stats(&statsLock_);
  const size_t index = RowOf(*country);
  ++checkedCount_;
  CountryStats& row = rows_[index];
  // Spellings that differ in case share the first one's file.
  if (row.name != *country) *country = row.name;
  ++row.count;
  view_->SetRowText(static_cast<int>(index), 1, CountText(row.count));
  view_->SetRowText(static_cast<int>(index), 2,
                    PercentText(row.count, checkedCount_));
  uint64_t loaded;
  size_t queued;
  {
    MutexLock queue(&queueLock_);
    queued = queue_.Size();
    loaded = loadedCount_;
  }
  WriteProgressText(loaded, queued, checkedCount_, &progressText_);
  view_->SetStatusText(2, progressText_);
}

void SortRun::StopFromWorker() {
  running_ = false;
  {
    MutexLock lock(&pauseLock_);
    paused_ = false;
  }
  WakeEveryWaiter();
}

void SortRun::FinishOutput() {
  output_.Finish(listRead_ && !readFailed_, unanswered_.Count().domains);
}

void SortRun::RecomputePercents() {
  MutexLock lock(&statsLock_);
  for (size_t i = 0; i < rows_.size(); ++i) {
    view_->SetRowText(static_cast<int>(i), 2,
                      PercentText(rows_[i].count, checkedCount_));
  }
}

void SortRun::PassPauseGateAndWait(LinePace* pace) {
  // Without a pause to wait for or a delay to sleep, the gate is open: a
  // pause that comes a moment later stops this worker after its next line,
  // just as if it had passed the gate before the pause took the lock.
  if (runLineDelay_.count() <= 0 && !paused_) return;
  MutexLock lock(&pauseLock_);
  if (running_ && paused_) {
    ++workersAtGate_;
    while (paused_ && running_) pauseChanged_.Wait();
    --workersAtGate_;
    pace->Restart(LinePace::Clock::now());
  }
  if (runLineDelay_.count() > 0) {
    // Until the next line is due: the delay less what this line took.
    const LinePace::Clock::time_point end = pace->PauseEnd();
    while (running_) {
      if (!pauseChanged_.WaitUntil(end)) break;
    }
    pace->PauseEnded();
  }
}

void SortRun::ReportProblems(bool counted) {
  if (destroying_ || problemsReported_.exchange(true)) return;
  // What the run could not take from the list.
  if (readFailed_) view_->ShowMessage(kReadFailed);
  if (listChanged_) view_->ShowMessage(ListChangedText(lastLineLeftOut_));
  if (const uint64_t tooLong = tooLongCount_; tooLong > 0) {
    view_->ShowMessage(TooLongLinesText(tooLong));
  }
  if (const uint64_t nul = nulCount_; nul > 0) {
    view_->ShowMessage(NulLinesText(nul));
  }
  // What the resolver has to tell of the run (a DNS server answering names
  // that do not exist), what the run could not decide, then what it could
  // not keep.
  for (const std::string& notice : resolver_->RunNotices(runModeId_)) {
    view_->ShowMessage(notice);
  }
  if (const uint64_t unconverted = unconvertedCount_; unconverted > 0) {
    view_->ShowMessage(UnconvertedText(unconverted));
  }
  UnansweredCount unanswered = unanswered_.Count();
  unanswered.lines += earlierUnansweredLines_;
  unanswered.domains += earlierUnansweredDomains_;
  if (unanswered.lines > 0) view_->ShowMessage(UnansweredText(unanswered));
  std::string threadFailure;
  {
    MutexLock lock(&threadsLock_);
    threadFailure = threadFailure_;
  }
  const OutputReport output = output_.Report();
  for (const std::string& note : output.notes) view_->ShowMessage(note);
  if (output.otherUnwritten > 0) {
    view_->ShowMessage(UnwrittenText(output.otherUnwritten, resultDirectory_,
                                     output.firstFailure));
  }
  if (output.tally.lost > 0) view_->ShowMessage(LostText(output.tally.lost));
  uint64_t written;
  {
    MutexLock lock(&statsLock_);
    written = checkedCount_ - output.tally.unwritten;
  }
  if (output.tally.journalFailed) {
    view_->ShowMessage(JournalFailureText(output.tally.journalFailure,
                                          resultDirectory_, true, written));
  } else if (!output.noJournal.empty()) {
    view_->ShowMessage(JournalFailureText(output.noJournal, resultDirectory_,
                                          false, written));
  }
  if (output.tally.diskFull) view_->ShowMessage(DiskFullText(written));
  if (!threadFailure.empty()) {
    view_->ShowMessage(threadFailure + ": the run stopped after " +
                       std::to_string(written) + " line" +
                       (written == 1 ? "" : "s") +
                       ". Resume it once the system can start more threads.");
  }
  if (counted && runSayWhereResultsGo_) {
    view_->ShowMessage(kResultsAreIn + resultDirectory_);
  }
}

}  // namespace velmora
