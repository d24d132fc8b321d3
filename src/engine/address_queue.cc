#include "engine/address_queue.h"

#include <utility>

namespace velmora {

void AddressQueue::Clear() {
  std::deque<std::string>().swap(lines_);
  bytes_ = 0;
}

void AddressQueue::Append(std::string line) {
  bytes_ += BytesOf(line);
  lines_.push_back(std::move(line));
}

std::string AddressQueue::TakeFirst() {
  if (lines_.empty()) return std::string();
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  bytes_ -= BytesOf(line);
  return line;
}

}  // namespace velmora
