// AddressQueue: the lines of a mail list waiting to be classified, first in,
// first out. The reader appends at the back, workers take from the front.
//
// The queue has no lock of its own: every call but the Clear at the start
// of a run is made with the run's queueLock held.

#ifndef VELMORA_ENGINE_ADDRESS_QUEUE_H_
#define VELMORA_ENGINE_ADDRESS_QUEUE_H_

#include <cstddef>
#include <deque>
#include <string>

namespace velmora {

// The most lines the queue ever holds; a fill stops there.
constexpr size_t kQueueCapacity = 1000000;
// After a full fill the reader waits until the queue has drained to this.
constexpr size_t kQueueRefillMark = 500000;

class AddressQueue {
 public:
  // Removes every line and gives their memory back.
  void Clear();

  // Adds `line` (non-empty) at the back.
  void Append(std::string line);

  // Removes and returns the front line, or an empty text when empty.
  std::string TakeFirst();

  size_t Size() const { return lines_.size(); }

  // The line `index` places behind the front (index < Size()), for the
  // look-ahead, which reads the lines before the workers take them.
  const std::string& At(size_t index) const { return lines_[index]; }

 private:
  std::deque<std::string> lines_;
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_ADDRESS_QUEUE_H_
