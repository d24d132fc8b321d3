// AddressQueue: the lines of a mail list waiting to be classified, first in,
// first out. The reader appends at the back, workers take from the front.
//
// The queue has no lock of its own: every call but the Clear at the start
// of a run is made with the run's queueLock held.

#ifndef VELMORA_ENGINE_ADDRESS_QUEUE_H_
#define VELMORA_ENGINE_ADDRESS_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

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

  // Adds `line` (non-empty) at the back; `end`: the list's bytes up to the
  // end of the line and its line break.
  void Append(std::string line, uint64_t end);

  // Removes and returns the front line, or an empty text when empty; its
  // `end` in `*end`, untouched when empty.
  std::string TakeFirst(uint64_t* end);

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
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_ADDRESS_QUEUE_H_
