// The reader thread: streams the mail list into the bounded queue.

#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "engine/mail_list.h"
#include "engine/records.h"
#include "engine/sort_run.h"

namespace velmora {

namespace {

// How long the reader sleeps between looks at a queue that has not drained
// yet; a drain to the refill mark or a stop wakes it earlier.
constexpr std::chrono::milliseconds kBackOffPeriod{1000};

}  // namespace

bool SortRun::ReadQueueLine(platform::LineReader* reader, bool* first,
                            std::string* line, bool* more) {
  using Result = platform::LineReader::Result;
  const Result result = reader->ReadLine(kMaxLineBytes, line);
  // A line the error cut short is not a line of the list: it is dropped
  // rather than sorted under a mangled address.
  if (result == Result::kEnd || reader->Failed()) {
    *more = false;
    if (reader->Failed()) readFailed_ = true;
    return false;
  }
  const bool firstLine = *first;
  *first = false;
  if (result == Result::kTooLong) {
    ++tooLongCount_;
    return false;
  }
  if (firstLine) DropUtf8ByteOrderMark(line);
  TrimInPlace(line);
  if (line->empty()) return false;
  // A last line without a line break may be half written, if the list is
  // being written still: sorted only when the list is as it was opened.
  if (result == Result::kUnended && MailListChanged(reader)) {
    listChanged_ = true;
    lastLineLeftOut_ = true;
    return false;
  }
  return true;
}

void SortRun::ReaderMain() {
  // Opened by Start; this thread owns it from now on.
  std::unique_ptr<platform::LineReader> reader = std::move(runReader_);
  if (reader) {
    // Lines appended to the file after this moment are not read.
    const uint64_t length = reader->Length();
    bool more = true;
    bool first = true;
    const auto reading = [&] {
      return more && running_ && reader->Position() < length;
    };
    std::string line;
    // The number of the next non-empty line among the list's; a resumed
    // run leaves out the lines its earlier parts settled.
    uint64_t number = 0;
    // The lines read for the next move into the queue, kept as the queue
    // keeps them (a line's number costs nothing while they follow on). Its
    // deque gives its memory back block by block as the lines move on to
    // the queue, whose own blocks reuse it: the two together never hold
    // more than the capacity's worth of lines and containers.
    AddressQueue batch;
    while (reading()) {
      // A fill tops the queue up to its bounds. The lines are read and
      // trimmed with no lock held, as many as the queue has room for, then
      // moved in under one take of queueLock; workers only take lines
      // meanwhile, so the queue and the batch together never hold more
      // than the bounds (and one line). The room they made meanwhile is
      // filled the same way, until the queue is full or the list ends. The
      // list is never read under queueLock: a slow disk must not hold up
      // the workers' takes or a stop.
      size_t before;
      uint64_t bytesBefore;
      {
        MutexLock lock(&queueLock_);
        before = queue_.Size();
        bytesBefore = queue_.Bytes();
      }
      size_t noted = before;
      uint64_t notedBytes = bytesBefore;
      while (reading() && !queueBounds_.Full(noted, notedBytes)) {
        const size_t room = queueBounds_.lines - noted;
        const uint64_t byteRoom = queueBounds_.bytes - notedBytes;
        while (batch.Size() < room && batch.Bytes() < byteRoom && reading()) {
          if (ReadQueueLine(reader.get(), &first, &line, &more)) {
            if (!runSettled_.Contains(number)) {
              batch.Append(std::move(line), number, reader->Position());
            }
            ++number;
          }
        }
        const uint64_t position = reader->Position();
        MutexLock lock(&queueLock_);
        uint64_t queuedNumber;
        while (running_ && batch.TakeFirst(&line, &queuedNumber, &bytesRead_)) {
          if (probe_ != nullptr) probe_->OnQueued(line);
          queue_.Append(std::move(line), queuedNumber, bytesRead_);
          ++loadedCount_;
        }
        noted = queue_.Size();
        notedBytes = queue_.Bytes();
        // Every line read so far is in the queue now, and the bytes read
        // after the last one are lines left out; lines a stop dropped were
        // not read, as far as the figures go.
        if (batch.Size() == 0) bytesRead_ = position;
      }
      if (probe_ != nullptr) {
        MutexLock lock(&queueLock_);
        probe_->OnFill({before, noted, bytesBefore, notedBytes});
      }
      // Lines read for a run that stopped meanwhile are dropped.
      batch.Clear();
      queueChanged_.SignalAll();

      MutexLock lock(&queueLock_);
      while (running_ && queueBounds_.AboveRefillMarks(noted, notedBytes)) {
        const auto deadline = CondVar::Clock::now() + kBackOffPeriod;
        while (running_ &&
               queueBounds_.AboveRefillMarks(queue_.Size(), queue_.Bytes())) {
          if (!queueChanged_.WaitUntil(deadline)) break;
        }
        noted = queue_.Size();
        notedBytes = queue_.Bytes();
      }
    }
    // The whole list read: how many lines it has is known now.
    if (running_ && !reader->Failed() && !readFailed_) {
      listRead_ = true;
      if (output_.NoteListEnd(number).kind == WriteOutcome::kStopRun) {
        StopFromWorker();
      }
    }
  }
  {
    MutexLock lock(&queueLock_);
    // Left open for the last worker, which asks whether the list changed
    // during the run, unless it has asked already.
    if (!listChecked_) endReader_ = std::move(reader);
    readerActive_ = false;
  }
  reader.reset();
  queueChanged_.SignalAll();
  ThreadEnded();
}

void SortRun::CheckListUnchanged() {
  std::unique_ptr<platform::LineReader> reader;
  {
    MutexLock lock(&queueLock_);
    listChecked_ = true;
    reader = std::move(endReader_);
  }
  // A list cut short is reported as a failed read already.
  if (reader && !readFailed_ && MailListChanged(reader.get())) {
    listChanged_ = true;
  }
}

}  // namespace velmora
