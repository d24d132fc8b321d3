/*
 * Keeps resolved countries in two levels. ResolvedNames spreads names over mutex-guarded shards by
 * hash, each a map plus a ring of pointers to its keys that picks what to evict. RecentNames sits
 * in front with one thread's unlocked slots and falls back to the shared names on a miss, copying
 * the expiry along so that a slot never outlasts the answer it came from.
 */
#include "engine/resolved_names.h"

#include <algorithm>
#include <functional>

namespace velmora {

namespace {

constexpr size_t kShards = 64;
// A thread's own slots: a few dozen kilobytes, so that even the most
// workers a run may have keep theirs in some tens of megabytes.
constexpr size_t kRecentSlots = 512;

}  // namespace

// The default 65536 gives 1024 names a shard. The minimum of one keeps the ring usable, so a
// capacity below 64 still allows 64 names in all.
ResolvedNames::ResolvedNames(size_t capacity)
    : shardCapacity_(std::max<size_t>(1, capacity / kShards)),
      shards_(new Shard[kShards]) {}

ResolvedNames::Shard& ResolvedNames::ShardOf(const std::string& name) const {
  return shards_[std::hash<std::string>()(name) % kShards];
}

bool ResolvedNames::Find(const std::string& name, Clock::time_point now,
                         std::string* country, Clock::time_point* until) const {
  Shard& shard = ShardOf(name);
  MutexLock lock(&shard.mutex);
  const auto found = shard.entries.find(name);
  // An entry is already stale when `now` equals `until`. It is not erased here; it stays until Add
  // replaces or evicts it, or Clear runs.
  if (found == shard.entries.end() || !(now < found->second.until)) {
    return false;
  }
  *country = found->second.country;
  if (until != nullptr) *until = found->second.until;
  return true;
}

void ResolvedNames::Add(const std::string& name, const std::string& country,
                        Clock::time_point until) {
  Shard& shard = ShardOf(name);
  MutexLock lock(&shard.mutex);
  const auto found = shard.entries.find(name);
  if (found != shard.entries.end()) {
    // Only the value changes: the key stays where the ring points, and the name keeps its age for
    // eviction.
    found->second = Entry{country, until};
    return;
  }
  if (shard.order.size() < shardCapacity_) {
    const auto placed = shard.entries.emplace(name, Entry{country, until});
    // The ring can point into the map because unordered_map never moves its elements, even when it
    // rehashes.
    shard.order.push_back(&placed.first->first);
    return;
  }
  // Full: the oldest name makes room.
  shard.entries.erase(*shard.order[shard.next]);
  const auto placed = shard.entries.emplace(name, Entry{country, until});
  shard.order[shard.next] = &placed.first->first;
  // `next` is now the oldest name; with a share of 1024 it goes from 1023 back to 0.
  shard.next = (shard.next + 1) % shardCapacity_;
}

void ResolvedNames::Clear() {
  for (size_t i = 0; i < kShards; ++i) {
    Shard& shard = shards_[i];
    MutexLock lock(&shard.mutex);
    // Both go under one lock, since the ring's pointers dangle once the map is emptied.
    shard.entries.clear();
    shard.order.clear();
    shard.next = 0;
  }
}

RecentNames::RecentNames(const ResolvedNames* shared)
    : shared_(shared), slots_(kRecentSlots) {}

bool RecentNames::Find(const std::string& name, Clock::time_point now,
                       std::string* country) {
  const size_t hash = std::hash<std::string>()(name);
  Slot& slot = slots_[hash % kRecentSlots];
  // Different hashes can share a slot (1000 and 1512 both give 488) and different names can share
  // a hash, so both are compared.
  if (slot.hash == hash && now < slot.until && slot.name == name) {
    *country = slot.country;
    return true;
  }
  Clock::time_point until;
  if (!shared_->Find(name, now, country, &until)) return false;
  slot.hash = hash;
  slot.name = name;
  slot.country = *country;
  slot.until = until;
  return true;
}

// Overwrites the slot unconditionally, evicting another name even if its answer still stands.
void RecentNames::Keep(const std::string& name, const std::string& country,
                       Clock::time_point until) {
  const size_t hash = std::hash<std::string>()(name);
  Slot& slot = slots_[hash % kRecentSlots];
  slot.hash = hash;
  slot.name = name;
  slot.country = country;
  slot.until = until;
}

}  // namespace velmora
