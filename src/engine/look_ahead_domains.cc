#include "engine/look_ahead_domains.h"

#include <algorithm>

namespace velmora {

namespace {

// How long a settled domain is not walked again: its answers are at hand for
// that long at least (a cached answer lives for its TTL), and a popular
// domain met on every few lines costs a walk over the chain only this often.
constexpr std::chrono::seconds kRecentFor{5};
// Slots of the table of recently settled domains (a power of two).
constexpr size_t kRecentSlots = size_t{1} << 16;

uint64_t HashOf(const std::string& key) {
  const uint64_t hash = std::hash<std::string>()(key);
  return hash == 0 ? 1 : hash;
}

}  // namespace

LookAheadDomains::LookAheadDomains(size_t window)
    : window_(std::max<size_t>(1, window)), recent_(kRecentSlots) {}

bool LookAheadDomains::Claim(const std::string& key, Clock::time_point now) {
  const uint64_t hash = HashOf(key);
  std::lock_guard<std::mutex> lock(mutex_);
  const Recent& recent = recent_[hash & (kRecentSlots - 1)];
  if (recent.hash == hash && now - recent.settled < kRecentFor) return false;
  return underWay_.insert(key).second;
}

void LookAheadDomains::Settled(const std::string& key, Clock::time_point now) {
  const uint64_t hash = HashOf(key);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    underWay_.erase(key);
    recent_[hash & (kRecentSlots - 1)] = Recent{hash, now};
  }
  changed_.notify_all();
}

bool LookAheadDomains::WaitForRoom(const std::function<bool()>& stop,
                                   Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, deadline,
                      [&] { return underWay_.size() < window_ || stop(); });
  return underWay_.size() < window_;
}

void LookAheadDomains::WaitUntil(const std::function<bool()>& stop,
                                 Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, deadline, stop);
}

void LookAheadDomains::Wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

size_t LookAheadDomains::underWay() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return underWay_.size();
}

}  // namespace velmora
