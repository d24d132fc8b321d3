#include "engine/address_queue.h"

#include <utility>

namespace velmora {

void AddressQueue::Clear() {
  std::deque<std::string>().swap(lines_);
  std::deque<std::pair<uint64_t, uint64_t>>().swap(jumps_);
  appended_ = taken_ = nextAppended_ = nextTaken_ = 0;
}

void AddressQueue::Append(std::string line, uint64_t number) {
  if (number != nextAppended_) jumps_.emplace_back(appended_, number);
  lines_.push_back(std::move(line));
  ++appended_;
  nextAppended_ = number + 1;
}

bool AddressQueue::TakeFirst(std::string* line, uint64_t* number) {
  if (lines_.empty()) return false;
  *line = std::move(lines_.front());
  lines_.pop_front();
  if (!jumps_.empty() && jumps_.front().first == taken_) {
    nextTaken_ = jumps_.front().second;
    jumps_.pop_front();
  }
  *number = nextTaken_++;
  ++taken_;
  return true;
}

}  // namespace velmora
