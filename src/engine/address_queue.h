// AddressQueue: the lines of a mail list waiting to be classified, first in,
// first out, each with its number among the list's non-empty lines. The
// reader appends at the back, workers take from the front.
//
// A run numbers the lines it queues one after the other, except where a
// resumed run leaves out lines an earlier part settled; the queue keeps
// only those jumps, so the numbers cost nothing while there are none.
//
// The queue has no lock of its own: every call but the Clear at the start
// of a run is made with the run's queueLock held.

#ifndef VELMORA_ENGINE_ADDRESS_QUEUE_H_
#define VELMORA_ENGINE_ADDRESS_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace velmora {

// The most lines the queue ever holds; a fill stops there.
constexpr size_t kQueueCapacity = 1000000;
// After a full fill the reader waits until the queue has drained to this.
constexpr size_t kQueueRefillMark = 500000;
// The same in bytes of memory (AddressQueue::BytesOf), so that a list of
// long lines takes no more memory than one of short ones: a million lines
// of 4 KB would be 4 GB.
constexpr uint64_t kQueueByteCapacity = uint64_t{256} << 20;
constexpr uint64_t kQueueByteRefillMark = uint64_t{128} << 20;

// How full the reader keeps the queue. A fill stops once the queue holds
// `lines` lines or `bytes` bytes (then it may hold one line's worth more,
// at most kMaxLineBytes); after a fill that stopped there, the reader waits
// until the queue is down to both refill marks. The run's are the
// constants above; tests set smaller ones.
struct QueueBounds {
  size_t lines = kQueueCapacity;
  size_t lineRefillMark = kQueueRefillMark;
  uint64_t bytes = kQueueByteCapacity;
  uint64_t byteRefillMark = kQueueByteRefillMark;

  bool Full(size_t size, uint64_t sizeBytes) const {
    return size >= lines || sizeBytes >= bytes;
  }
  bool AboveRefillMarks(size_t size, uint64_t sizeBytes) const {
    return size > lineRefillMark || sizeBytes > byteRefillMark;
  }
};

class AddressQueue {
 public:
  // Removes every line and gives their memory back.
  void Clear();

  // Adds `line` (non-empty), the list's line number `number`, at the back;
  // `end`: the list's bytes up to the end of the line and its line break.
  // Numbers rise from line to line.
  void Append(std::string line, uint64_t number, uint64_t end);

  // Removes the front line into `*line`, its number into `*number` and its
  // end into `*end`; false when the queue is empty.
  bool TakeFirst(std::string* line, uint64_t* number, uint64_t* end);

  size_t Size() const { return lines_.size(); }

  // The memory the lines take: BytesOf of each.
  uint64_t Bytes() const { return bytes_; }

  // The memory `line` takes in the queue: its text's and its entry's.
  static uint64_t BytesOf(const std::string& line) {
    return sizeof(Entry) + line.capacity();
  }

  // The line `index` places behind the front (index < Size()), for the
  // look-ahead, which reads the lines before the workers take them.
  const std::string& At(size_t index) const { return lines_[index].line; }

 private:
  struct Entry {
    std::string line;
    uint64_t end;
  };

  std::deque<Entry> lines_;
  uint64_t bytes_ = 0;
  // Counted since the last Clear.
  uint64_t appended_ = 0;
  uint64_t taken_ = 0;
  // The number the next line appended would have without a jump, and the
  // next line taken has unless a jump says otherwise.
  uint64_t nextAppended_ = 0;
  uint64_t nextTaken_ = 0;
  // (lines appended before it, its number) of each line whose number is
  // not its predecessor's plus one.
  std::deque<std::pair<uint64_t, uint64_t>> jumps_;
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_ADDRESS_QUEUE_H_
