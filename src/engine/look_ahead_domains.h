// LookAheadDomains: the look-ahead's bookkeeping of domains. A domain is
// begun once while a walk for it is under way, and not again while its
// answers were fetched lately; walks under way stay within a window, the
// look-ahead waiting for room.
//
// Shared (std::shared_ptr) between the look-ahead thread and the walks'
// `settled` calls, which may come on other threads, and after the run has
// ended. Its mutex (lookAheadLock) is a leaf lock.

#ifndef VELMORA_ENGINE_LOOK_AHEAD_DOMAINS_H_
#define VELMORA_ENGINE_LOOK_AHEAD_DOMAINS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmora {

class LookAheadDomains {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `window` walks under way (at least 1).
  explicit LookAheadDomains(size_t window);

  // Whether to begin a walk for `key` (a lower-cased domain) at `now`: not
  // while one is under way or one settled lately. When true, the walk
  // counts as under way until Settled.
  bool Claim(const std::string& key, Clock::time_point now);
  // The walk for `key` settled at `now`.
  void Settled(const std::string& key, Clock::time_point now);

  // Waits until the window has room, `stop()` holds (checked under the
  // lock; Wake after changing what it reads), or `deadline` passes. True
  // when there is room.
  bool WaitForRoom(const std::function<bool()>& stop,
                   Clock::time_point deadline);
  // Waits until `stop()` holds or `deadline` passes.
  void WaitUntil(const std::function<bool()>& stop, Clock::time_point deadline);
  void Wake();

  size_t underWay() const;

 private:
  struct Recent {
    uint64_t hash = 0;
    Clock::time_point settled;
  };

  const size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_set<std::string> underWay_;
  std::vector<Recent> recent_;  // by hash, the latest settled one per slot
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_LOOK_AHEAD_DOMAINS_H_
