// The reader thread: streams the mail list into the bounded queue.

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "engine/records.h"
#include "engine/sort_run.h"

namespace velmora {

namespace {

// How long the reader sleeps between looks at a queue that has not drained
// yet; a drain to the refill mark or a stop wakes it earlier.
constexpr std::chrono::milliseconds kBackOffPeriod{1000};

}  // namespace

bool SortRun::ReadQueueLine(platform::LineReader* reader, std::string* line,
                            bool* more) {
  // A line the error cut short is not a line of the list: it is dropped
  // rather than sorted under a mangled address.
  if (!reader->ReadLine(line) || reader->Failed()) {
    *more = false;
    if (reader->Failed()) readFailed_ = true;
    return false;
  }
  TrimInPlace(line);
  return !line->empty();
}

void SortRun::ReaderMain() {
  // Opened by Start; this thread owns it from now on.
  std::unique_ptr<platform::LineReader> reader = std::move(runReader_);
  if (reader) {
    // Lines appended to the file after this moment are not read.
    const uint64_t length = reader->Length();
    bool more = true;
    const auto reading = [&] {
      return more && running_ && reader->Position() < length;
    };
    std::string line;
    // The number of the next non-empty line among the list's; a resumed
    // run leaves out the lines its earlier parts settled.
    uint64_t number = 0;
    // A deque gives its memory back block by block as the lines move on to
    // the queue, whose own blocks reuse it: the two together never hold
    // more than the capacity's worth of lines and containers.
    std::deque<std::pair<std::string, uint64_t>> batch;
    while (reading()) {
      // A fill tops the queue up to its capacity. The lines are read and
      // trimmed with no lock held, as many as the queue has room for, then
      // moved in under one take of queueLock; workers only take lines
      // meanwhile, so the queue and the batch together never hold more
      // than the capacity. The room they made meanwhile is filled the same
      // way, until the queue is full or the list ends. The list is never
      // read under queueLock: a slow disk must not hold up the workers'
      // takes or a stop.
      size_t before;
      {
        MutexLock lock(&queueLock_);
        before = queue_.Size();
      }
      size_t noted = before;
      while (reading() && noted < kQueueCapacity) {
        const size_t room = kQueueCapacity - noted;
        while (batch.size() < room && reading()) {
          if (ReadQueueLine(reader.get(), &line, &more)) {
            if (!runSettled_.Contains(number)) {
              batch.emplace_back(std::move(line), number);
            }
            ++number;
          }
        }
        const uint64_t position = reader->Position();
        MutexLock lock(&queueLock_);
        while (running_ && !batch.empty()) {
          if (probe_ != nullptr) probe_->OnQueued(batch.front().first);
          queue_.Append(std::move(batch.front().first), batch.front().second);
          batch.pop_front();
          ++loadedCount_;
        }
        noted = queue_.Size();
        // Every line read so far is in the queue now (or dropped by a stop).
        bytesRead_ = position;
      }
      if (probe_ != nullptr) {
        MutexLock lock(&queueLock_);
        probe_->OnFill(before, noted);
      }
      // Lines read for a run that stopped meanwhile are dropped.
      std::deque<std::pair<std::string, uint64_t>>().swap(batch);
      queueChanged_.SignalAll();

      MutexLock lock(&queueLock_);
      while (running_ && noted > kQueueRefillMark) {
        const auto deadline = CondVar::Clock::now() + kBackOffPeriod;
        while (running_ && queue_.Size() > kQueueRefillMark) {
          if (!queueChanged_.WaitUntil(deadline)) break;
        }
        noted = queue_.Size();
      }
    }
    // The whole list read: how many lines it has is known now.
    if (running_ && !reader->Failed() && !readFailed_) {
      {
        SpinThenBlockLock lock(&outputLock_);
        if (journal_) {
          // A journal that cannot take the count only leaves the run
          // unfinished in it.
          (void)journal_->NoteListEnd(number);
        }
      }
      listRead_ = true;
    }
    reader.reset();
  }
  {
    MutexLock lock(&queueLock_);
    readerActive_ = false;
  }
  queueChanged_.SignalAll();
  ThreadEnded();
}

}  // namespace velmora
