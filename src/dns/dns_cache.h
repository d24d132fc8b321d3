// The process's shared DNS answer cache, with the questions in flight.
//
// Answers are kept under a key of the lower-cased name and the type for as
// long as DnsAnswerLifetime allows, in a bounded number of entries evicted
// least-recently-used first. A question asked while the same question is
// already on the wire joins it (DnsFlight) instead of going out again.
//
// The table is split into shards, each with its own mutex, so that hundreds
// of threads asking different names rarely meet on one lock; no lock is held
// while waiting for an answer or copying one out.

#ifndef VELMORA_DNS_DNS_CACHE_H_
#define VELMORA_DNS_DNS_CACHE_H_

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dns/dns_client.h"
#include "dns/dns_wire.h"

namespace velmora::dns {

using DnsClock = std::chrono::steady_clock;

// Longest time any answer is kept, whatever its TTL says.
constexpr std::chrono::seconds kMaxPositiveLifetime{86400};
// Longest time a negative answer (NXDOMAIN, no data) is kept, and the time
// for one that came without an SOA to tell.
constexpr std::chrono::seconds kMaxNegativeLifetime{3 * 3600};
constexpr std::chrono::seconds kNegativeLifetimeWithoutSoa{5};
// How long a failure (time-out, SERVFAIL, refused, no connection, malformed
// answer) is remembered, so that a dead server is not asked again for the
// same name by every caller.
constexpr std::chrono::seconds kFailureLifetime{2};

// How long `answer` may be served from the cache. `parsed` is the message it
// was read from, or nullptr when no message arrived. Zero: not at all.
DnsClock::duration DnsAnswerLifetime(const DnsAnswer& answer,
                                     const ParsedDnsAnswer* parsed);

// The key of a question: the name with ASCII letters lower-cased and one
// trailing dot removed (except for the root "."), and the type. Empty when
// the name is empty or holds a zero byte: the resolver reads names as C
// strings, so such a name would be asked about as a different, shorter one.
std::string DnsCacheKey(const std::string& name, uint16_t type);
// The same key written into `*key`, whose memory is reused.
void MakeDnsCacheKey(const std::string& name, uint16_t type, std::string* key);

// One question on the wire; every caller asking it waits here, and every
// look-ahead asking it leaves a callback. How many callers wait is the
// cache's to count (DnsCache::Shard::flights), under the lock that also
// decides who joins the flight.
class DnsFlight {
 public:
  // Stores the answer, wakes the waiters, then runs the callbacks.
  void Complete(const DnsAnswer& answer);
  // The answer, or false when `deadline` passed first.
  bool Wait(DnsClock::time_point deadline, DnsAnswer* answer);
  // Waits as long as it takes: the client completes every flight.
  void Wait(DnsAnswer* answer);
  // Leaves `done` to run with the answer; false with `*answer` when the
  // flight has completed already (and `done` is dropped).
  bool OnComplete(DnsAnswerCallback done, DnsAnswer* answer);

 private:
  Mutex mutex_;
  CondVar done_{&mutex_};
  bool finished_ GUARDED_BY(mutex_) = false;
  DnsAnswer answer_ GUARDED_BY(mutex_);
  std::vector<DnsAnswerCallback> callbacks_ GUARDED_BY(mutex_);
};

class DnsCache {
 public:
  // At most `capacity` answers (0: remember nothing, only join flights).
  explicit DnsCache(size_t capacity, size_t shards = 64);

  DnsCache(const DnsCache&) = delete;
  DnsCache& operator=(const DnsCache&) = delete;

  enum class Outcome {
    kHit,     // `answer` holds the cached answer
    kJoined,  // wait on `flight`, which another caller sends
    kOwner,   // send the question, then call Finish with `flight`
  };
  struct Lookup {
    Outcome outcome = Outcome::kOwner;
    DnsAnswer answer;
    std::shared_ptr<DnsFlight> flight;
  };

  // Looks `key` up at `now`; when neither answer nor flight exists, opens a
  // flight that the caller owns. `waits`: the caller will wait for the
  // flight (a look-ahead leaves a callback instead).
  Lookup Begin(const std::string& key, DnsClock::time_point now,
               bool waits = true);

  // Closes the flight of `key` unanswered, if no caller waits for it: a
  // question begun later opens a new one. False when a caller waits (the
  // flight must then be sent and finished).
  bool Abandon(const std::string& key,
               const std::shared_ptr<DnsFlight>& flight);

  // Stores the answer of the flight opened for `key` for `lifetime` from
  // `now` (its `expires` set to the end of that), closes the flight and
  // wakes its waiters.
  void Finish(const std::string& key, const std::shared_ptr<DnsFlight>& flight,
              DnsAnswer answer, DnsClock::duration lifetime,
              DnsClock::time_point now);

  // Answers held now (fresh or not yet evicted).
  size_t Size() const;

  // Sums over the shards; `sent` is left zero (the cache sends nothing).
  DnsClientStats Stats() const;

 private:
  struct Entry {
    std::shared_ptr<const DnsAnswer> answer;
    DnsClock::time_point expires;
    std::list<const std::string*>::iterator recent;
  };
  // A flight open under its key, and the callers of Query that wait for
  // it: a look-ahead question nobody waits for may be withdrawn unsent.
  struct OpenFlight {
    std::shared_ptr<DnsFlight> flight;
    int waiters = 0;
  };
  // A cache line of its own: threads locking neighbouring shards do not
  // take each other's lines away.
  struct alignas(64) Shard {
    mutable Mutex mutex;
    std::unordered_map<std::string, Entry> entries GUARDED_BY(mutex);
    // Most recently used first.
    std::list<const std::string*> recent GUARDED_BY(mutex);
    std::unordered_map<std::string, OpenFlight> flights GUARDED_BY(mutex);
    uint64_t queries GUARDED_BY(mutex) = 0;
    uint64_t hits GUARDED_BY(mutex) = 0;
    uint64_t joins GUARDED_BY(mutex) = 0;
  };

  Shard& ShardOf(const std::string& key);
  static void Erase(Shard* shard,
                    std::unordered_map<std::string, Entry>::iterator it)
      REQUIRES(shard->mutex);

  size_t shardCapacity_;
  std::vector<Shard> shards_;
};

}  // namespace velmora::dns

#endif  // VELMORA_DNS_DNS_CACHE_H_
