/*
 * Keeps finished DNS answers in sharded tables and lets callers with the same question share one
 * flight. A caller builds a key, and Begin returns a stored answer, a flight to join or a new
 * flight to own. The owner ends its flight with Finish, which stores the answer for its lifetime
 * and completes the flight, or with Abandon when nobody waits for it. A key's entry and its flight
 * live in the same shard under one mutex, so looking up, joining and closing cannot interleave.
 */
#include "dns/dns_cache.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/text.h"

namespace velmora::dns {

DnsClock::duration DnsAnswerLifetime(const DnsAnswer& answer,
                                     const ParsedDnsAnswer* parsed) {
  using std::chrono::seconds;
  switch (answer.status) {
    case DnsStatus::kOk:
      // Records without a parsed message have no TTL to go by, so they fall through as well and
      // get the short lifetime used without an SOA.
      if (parsed != nullptr && !answer.records.empty()) {
        // A TTL of 172800 is cut to 86400; a TTL of 0 gives zero, which Finish does not store.
        return std::min<seconds>(seconds(parsed->minAnswerTtl),
                                 kMaxPositiveLifetime);
      }
      [[fallthrough]];  // no data: a negative answer
    case DnsStatus::kNameError:
      if (parsed != nullptr && parsed->hasSoa) {
        return std::min<seconds>(seconds(parsed->negativeTtl),
                                 kMaxNegativeLifetime);
      }
      return kNegativeLifetimeWithoutSoa;
    case DnsStatus::kServerFailure:
    case DnsStatus::kTimeout:
    case DnsStatus::kOtherFailure:
      break;
    case DnsStatus::kCancelled:
    case DnsStatus::kClientFailure:
      return DnsClock::duration::zero();  // says nothing about the name
  }
  return kFailureLifetime;
}

std::string DnsCacheKey(const std::string& name, uint16_t type) {
  std::string key;
  MakeDnsCacheKey(name, type, &key);
  return key;
}

void MakeDnsCacheKey(const std::string& name, uint16_t type, std::string* key) {
  key->clear();
  // A name with a zero byte cannot be asked: it has no key.
  if (name.empty() || name.find('\0') != std::string::npos) return;
  size_t length = name.size();
  if (length > 1 && name[length - 1] == '.') {
    // A dot escaped by an odd number of backslashes belongs to a label.
    size_t escapes = 0;
    // For a\. the count is 1, so the dot stays; for a\\. it is 2, the backslashes pair up and the
    // dot goes. The bound keeps the index from passing the start of the name.
    while (escapes < length - 1 && name[length - 2 - escapes] == '\\') {
      ++escapes;
    }
    if (escapes % 2 == 0) --length;
  }
  // The type takes two fixed bytes in front, so the same name under two types gives different
  // keys: "Example.COM." with type 28 becomes the bytes 0 and 28, then "example.com".
  key->resize(length + 2);
  char* out = key->data();
  out[0] = static_cast<char>(type >> 8);
  out[1] = static_cast<char>(type & 0xff);
  for (size_t i = 0; i < length; ++i) {
    out[i + 2] = AsciiLower(name[i]);
  }
}

void DnsFlight::Complete(const DnsAnswer& answer) {
  std::vector<DnsAnswerCallback> callbacks;
  {
    MutexLock lock(&mutex_);
    answer_ = answer;
    finished_ = true;
    // Taken out under the lock and run after it is released, so a callback may use this flight
    // again without deadlock.
    callbacks.swap(callbacks_);
  }
  done_.SignalAll();
  for (DnsAnswerCallback& done : callbacks) done(answer);
}

void DnsFlight::Wait(DnsAnswer* answer) {
  MutexLock lock(&mutex_);
  while (!finished_) done_.Wait();
  *answer = answer_;
}

bool DnsFlight::OnComplete(DnsAnswerCallback done, DnsAnswer* answer) {
  MutexLock lock(&mutex_);
  // Checked under the mutex Complete holds while it takes the list, so a callback is either in
  // that list or refused here, never lost in between.
  if (finished_) {
    *answer = answer_;
    return false;
  }
  callbacks_.push_back(std::move(done));
  return true;
}

bool DnsFlight::Wait(DnsClock::time_point deadline, DnsAnswer* answer) {
  MutexLock lock(&mutex_);
  while (!finished_) {
    if (!done_.WaitUntil(deadline)) break;
  }
  // Read again after the loop, so an answer that came just as the wait ran out is still returned.
  if (!finished_) return false;
  *answer = answer_;
  return true;
}

namespace {

// No more shards than capacity, so each holds at least one entry: capacity 10 with 64 shards gives
// 10 shards of one. With capacity 0 the shards remain, since flights still need them.
size_t ShardCount(size_t capacity, size_t shards) {
  shards = std::max<size_t>(1, shards);
  return capacity > 0 ? std::min(shards, capacity) : shards;
}

}  // namespace

// Each shard keeps its share; the total never exceeds `capacity`.
DnsCache::DnsCache(size_t capacity, size_t shards)
    : shardCapacity_(capacity / ShardCount(capacity, shards)),
      shards_(ShardCount(capacity, shards)) {}

DnsCache::Shard& DnsCache::ShardOf(const std::string& key) {
  return shards_[std::hash<std::string>()(key) % shards_.size()];
}

void DnsCache::Erase(Shard* shard,
                     std::unordered_map<std::string, Entry>::iterator it) {
  // The list node goes first, because its iterator is stored in the map entry and it points at
  // that entry's key.
  shard->recent.erase(it->second.recent);
  shard->entries.erase(it);
}

DnsCache::Lookup DnsCache::Begin(const std::string& key,
                                 DnsClock::time_point now, bool waits) {
  Lookup lookup;
  Shard& shard = ShardOf(key);
  std::shared_ptr<const DnsAnswer> cached;
  {
    MutexLock lock(&shard.mutex);
    ++shard.queries;
    auto it = shard.entries.find(key);
    if (it != shard.entries.end()) {
      if (now < it->second.expires) {
        ++shard.hits;
        // Splicing relinks the node without copying it, so the iterator kept in the entry stays
        // valid.
        shard.recent.splice(shard.recent.begin(), shard.recent,
                            it->second.recent);
        cached = it->second.answer;
      } else {
        Erase(&shard, it);
      }
    }
    if (!cached) {
      auto open = shard.flights.find(key);
      if (open != shard.flights.end()) {
        ++shard.joins;
        lookup.outcome = Outcome::kJoined;
        lookup.flight = open->second.flight;
        // Counted under the shard's lock, so Abandon cannot close the flight between this join and
        // the count.
        if (waits) ++open->second.waiters;
        return lookup;
      }
      lookup.outcome = Outcome::kOwner;
      lookup.flight = std::make_shared<DnsFlight>();
      shard.flights.emplace(key, OpenFlight{lookup.flight, waits ? 1 : 0});
      return lookup;
    }
  }
  // The copy is made outside the lock; the entry may be evicted meanwhile.
  lookup.outcome = Outcome::kHit;
  lookup.answer = *cached;
  return lookup;
}

void DnsCache::Finish(const std::string& key,
                      const std::shared_ptr<DnsFlight>& flight,
                      DnsAnswer answer, DnsClock::duration lifetime,
                      DnsClock::time_point now) {
  std::shared_ptr<const DnsAnswer> stored;
  answer.expires = now;
  if (shardCapacity_ > 0 && lifetime > DnsClock::duration::zero()) {
    answer.expires = now + lifetime;
    stored = std::make_shared<const DnsAnswer>(answer);
  }
  Shard& shard = ShardOf(key);
  {
    MutexLock lock(&shard.mutex);
    auto open = shard.flights.find(key);
    // After an Abandon the key may belong to a newer flight, which must stay open for its own
    // owner.
    if (open != shard.flights.end() && open->second.flight == flight) {
      shard.flights.erase(open);
    }
    if (stored) {
      auto it = shard.entries.find(key);
      if (it != shard.entries.end()) Erase(&shard, it);
      // An answer is stored only when shardCapacity_ is above zero, so this loop ends before the
      // list is empty.
      while (shard.entries.size() >= shardCapacity_) {
        auto oldest = shard.entries.find(*shard.recent.back());
        Erase(&shard, oldest);
      }
      auto placed = shard.entries.emplace(key, Entry()).first;
      placed->second.answer = std::move(stored);
      placed->second.expires = now + lifetime;
      // The list points at the key inside the map's node, which stays put when the table rehashes.
      shard.recent.push_front(&placed->first);
      placed->second.recent = shard.recent.begin();
    }
  }
  // Completed after the shard's lock is released, so callbacks may call back into the cache. By
  // then the flight is closed, and a later Begin finds the stored answer or opens a new flight.
  flight->Complete(answer);
}

bool DnsCache::Abandon(const std::string& key,
                       const std::shared_ptr<DnsFlight>& flight) {
  Shard& shard = ShardOf(key);
  MutexLock lock(&shard.mutex);
  auto open = shard.flights.find(key);
  // A flight stays open until it is finished or abandoned, and only the
  // one who sent it does either; one not found open is sent, as the safe
  // way whoever might wait for it gets an answer.
  if (open == shard.flights.end() || open->second.flight != flight ||
      open->second.waiters > 0) {
    return false;
  }
  shard.flights.erase(open);
  return true;
}

size_t DnsCache::Size() const {
  size_t size = 0;
  // Shards are locked one after another, so under concurrent use the sum is not a snapshot of one
  // moment.
  for (const Shard& shard : shards_) {
    MutexLock lock(&shard.mutex);
    size += shard.entries.size();
  }
  return size;
}

DnsClientStats DnsCache::Stats() const {
  DnsClientStats stats;
  for (const Shard& shard : shards_) {
    MutexLock lock(&shard.mutex);
    stats.queries += shard.queries;
    stats.cacheHits += shard.hits;
    stats.sharedWaits += shard.joins;
  }
  return stats;
}

}  // namespace velmora::dns
