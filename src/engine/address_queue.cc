/*
 * Hands lines out in the order they came, working out each number from two matching counts, lines
 * appended and lines taken, instead of storing it.
 */
#include "engine/address_queue.h"

#include <utility>

namespace velmora {

void AddressQueue::Clear() {
  // Swapping with an empty deque frees the memory, which clear() may keep.
  std::deque<Entry>().swap(lines_);
  bytes_ = 0;
  std::deque<std::pair<uint64_t, uint64_t>>().swap(jumps_);
  appended_ = taken_ = nextAppended_ = nextTaken_ = 0;
}

void AddressQueue::Append(std::string line, uint64_t number, uint64_t end) {
  // Numbers 0, 1, 5 store one jump, (2, 5); TakeFirst meets it when taken_ is 2.
  if (number != nextAppended_) jumps_.emplace_back(appended_, number);
  bytes_ += BytesOf(line);
  lines_.push_back(Entry{std::move(line), end});
  ++appended_;
  nextAppended_ = number + 1;
}

bool AddressQueue::TakeFirst(std::string* line, uint64_t* number,
                             uint64_t* end) {
  if (lines_.empty()) return false;
  *line = std::move(lines_.front().line);
  *end = lines_.front().end;
  lines_.pop_front();
  bytes_ -= BytesOf(*line);
  if (!jumps_.empty() && jumps_.front().first == taken_) {
    nextTaken_ = jumps_.front().second;
    jumps_.pop_front();
  }
  *number = nextTaken_++;
  ++taken_;
  return true;
}

}  // namespace velmora
