// ResolvedNames: the countries a run's workers found for the names they
// asked, each kept for as long as the resolver said it stands
// (ResolveNotes::reusableUntil: the answers it used still hold), so that a
// name met again costs one look-up here instead of the whole chain. A
// list repeats its domains many times over (a few large providers hold
// most addresses); the chain would find the same answers in the DNS
// client's cache each time, at several look-ups and copies a line.
//
// Bounded: each of its shards forgets its oldest name beyond its share of
// the capacity. Thread-safe: a mutex per shard, each a leaf lock.

#ifndef VELMORA_ENGINE_RESOLVED_NAMES_H_
#define VELMORA_ENGINE_RESOLVED_NAMES_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace velmora {

// The names a run keeps, by default: the hot set of a list whatever its
// length, at about a hundred bytes each.
constexpr size_t kResolvedNamesCapacity = 65536;

class ResolvedNames {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ResolvedNames(size_t capacity = kResolvedNamesCapacity);
  ResolvedNames(const ResolvedNames&) = delete;
  ResolvedNames& operator=(const ResolvedNames&) = delete;

  // The country found for `name` if it still stands at `now`, and until
  // when (`*until`, when given).
  bool Find(const std::string& name, Clock::time_point now,
            std::string* country, Clock::time_point* until = nullptr) const;
  // `name` has `country` until `until`.
  void Add(const std::string& name, const std::string& country,
           Clock::time_point until);
  // Forgets every name (a new run: another mode, other rules).
  void Clear();

 private:
  struct Entry {
    std::string country;
    Clock::time_point until;
  };
  // A cache line of its own: threads locking neighbouring shards do not
  // take each other's lines away.
  struct alignas(64) Shard {
    mutable Mutex mutex;
    std::unordered_map<std::string, Entry> entries GUARDED_BY(mutex);
    // The keys in the order added, a ring: the oldest is forgotten first.
    std::vector<const std::string*> order GUARDED_BY(mutex);
    size_t next GUARDED_BY(mutex) = 0;
  };

  Shard& ShardOf(const std::string& name) const;

  size_t shardCapacity_;
  std::unique_ptr<Shard[]> shards_;
};

// RecentNames: the names one thread (a worker, the look-ahead) took from
// ResolvedNames lately, in slots of its own, so that the few names most
// lines of a list hold are found without a lock: the shared shards of the
// most frequent names would otherwise have every thread queue for them.
// Direct-mapped: a name takes the slot of its hash, replacing whatever was
// there. Not thread-safe: one per thread.
class RecentNames {
 public:
  using Clock = ResolvedNames::Clock;

  explicit RecentNames(const ResolvedNames* shared);

  // As ResolvedNames::Find, from this thread's slots when the name is
  // there, else from the shared names (and then kept here).
  bool Find(const std::string& name, Clock::time_point now,
            std::string* country);
  // The thread found `country` for `name`, until `until`; the caller adds
  // it to the shared names too.
  void Keep(const std::string& name, const std::string& country,
            Clock::time_point until);

 private:
  struct Slot {
    size_t hash = 0;
    std::string name;
    std::string country;
    Clock::time_point until;
  };

  const ResolvedNames* const shared_;
  std::vector<Slot> slots_;
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_RESOLVED_NAMES_H_
