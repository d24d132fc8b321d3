// The reader thread: streams the mail list into the bounded queue.

#include <deque>
#include <memory>
#include <string>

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
  TrimLine(line);
  return !line->empty();
}

void SortRun::ReaderMain() {
  // Opened by Start; this thread owns it from now on.
  std::unique_ptr<platform::LineReader> reader = std::move(runReader_);
  if (reader) {
    // Lines appended to the file after this moment are not read.
    const uint64_t length = reader->Length();
    bool more = true;
    std::string line;
    // A deque gives its memory back block by block as the lines move on to
    // the queue, whose own blocks reuse it: the two together never hold
    // more than the capacity's worth of lines and containers.
    std::deque<std::string> batch;
    while (more && running_ && reader->Position() < length) {
      // A fill tops the queue up to its capacity under one take of
      // queueLock. Most of its lines are read and trimmed beforehand, with
      // no lock held: as many as the queue had room for when the fill
      // began. Workers only take lines meanwhile, so the queue and the
      // batch together never hold more than the capacity, and under the
      // lock only the lines taken meanwhile are left to read.
      size_t before;
      {
        std::lock_guard<std::mutex> lock(queueLock_);
        before = queue_.Size();
      }
      const size_t room = kQueueCapacity - before;
      while (batch.size() < room && running_ && reader->Position() < length) {
        if (ReadQueueLine(reader.get(), &line, &more)) {
          batch.push_back(std::move(line));
        } else if (!more) {
          break;
        }
      }
      size_t noted;
      {
        std::lock_guard<std::mutex> lock(queueLock_);
        while (running_ && !batch.empty()) {
          if (probe_ != nullptr) probe_->OnQueued(batch.front());
          queue_.Append(std::move(batch.front()));
          batch.pop_front();
          ++loadedCount_;
        }
        while (more && queue_.Size() < kQueueCapacity && running_ &&
               reader->Position() < length) {
          if (!ReadQueueLine(reader.get(), &line, &more)) continue;
          if (probe_ != nullptr) probe_->OnQueued(line);
          queue_.Append(std::move(line));
          ++loadedCount_;
        }
        noted = queue_.Size();
        // Every line read so far is in the queue now (or dropped by a stop).
        bytesRead_ = reader->Position();
        if (probe_ != nullptr) probe_->OnFill(before, noted);
      }
      // Lines read for a run that stopped meanwhile are dropped.
      std::deque<std::string>().swap(batch);
      queueChanged_.notify_all();

      std::unique_lock<std::mutex> lock(queueLock_);
      while (running_ && noted > kQueueRefillMark) {
        queueChanged_.wait_for(lock, kBackOffPeriod, [this] {
          return !running_ || queue_.Size() <= kQueueRefillMark;
        });
        noted = queue_.Size();
      }
    }
    reader.reset();
  }
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    readerActive_ = false;
  }
  queueChanged_.notify_all();
  ThreadEnded();
}

}  // namespace velmora
