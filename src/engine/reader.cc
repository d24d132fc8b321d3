// The reader thread: streams the mail list into the bounded queue.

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

void SortRun::ReaderMain() {
  std::unique_ptr<platform::LineReader> reader;
  if (!runMailListPath_.empty()) reader = openLineReader_(runMailListPath_);
  if (reader) {
    // Lines appended to the file after this moment are not read.
    const uint64_t length = reader->Length();
    bool more = true;
    std::string line;
    while (more && running_ && reader->Position() < length) {
      size_t noted;
      {
        // One lock for the whole batch, not one per line.
        std::lock_guard<std::mutex> lock(queueLock_);
        const size_t before = queue_.Size();
        while (queue_.Size() < kQueueCapacity && running_ &&
               reader->Position() < length) {
          // A line the error cut short is not a line of the list: it is
          // dropped rather than sorted under a mangled address.
          if (!reader->ReadLine(&line) || reader->Failed()) {
            more = false;
            if (reader->Failed()) readFailed_ = true;
            break;
          }
          TrimLine(&line);
          if (line.empty()) continue;
          if (probe_ != nullptr) probe_->OnQueued(line);
          queue_.Append(std::move(line));
          ++loadedCount_;
        }
        noted = queue_.Size();
        if (probe_ != nullptr) probe_->OnFill(before, noted);
      }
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
