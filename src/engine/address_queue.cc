#include "engine/address_queue.h"

#include <utility>

namespace velmora {

void AddressQueue::Clear() {
  std::deque<Entry>().swap(lines_);
  bytes_ = 0;
}

void AddressQueue::Append(std::string line, uint64_t end) {
  bytes_ += BytesOf(line);
  lines_.push_back(Entry{std::move(line), end});
}

std::string AddressQueue::TakeFirst(uint64_t* end) {
  if (lines_.empty()) return std::string();
  std::string line = std::move(lines_.front().line);
  *end = lines_.front().end;
  lines_.pop_front();
  bytes_ -= BytesOf(line);
  return line;
}

}  // namespace velmora
