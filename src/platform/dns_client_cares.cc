// DnsClient on c-ares: the shared answer cache in front of a few event-loop
// threads that each own one c-ares channel.
//
// Timing: every try against one server waits timeoutMs (default 1000 ms) and
// c-ares doubles the wait on each further round over the servers, so with
// the defaults (2 tries) and one server a dead server is given up after
// 1 s + 2 s = 3 s. Independently, no caller waits longer than that budget
// plus 250 ms, and never longer than 5 s: with several silent servers the
// caller gets kTimeout at 5 s while c-ares finishes on its own.
//
// Servers are tried in the order given, for every question from the first;
// an answer of SERVFAIL or REFUSED also moves on to the next server.

#include <ares.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/cares_loop.h"
#include "platform/dns_cache.h"
#include "platform/dns_client.h"
#include "platform/dns_servers.h"
#include "platform/dns_wire.h"

namespace velmora::platform {

namespace {

// Loop threads; questions are spread over them by key. Two keep both cores
// of a small machine busy with answers without adding context switches.
constexpr size_t kLoopCount = 2;
constexpr std::chrono::milliseconds kDeadlineSlack{250};
constexpr std::chrono::milliseconds kMaxCallerWait{5000};

DnsStatus StatusOfMissingAnswer(int status) {
  switch (status) {
    case ARES_ETIMEOUT:
      return DnsStatus::kTimeout;
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
    // c-ares 1.18 moves on to the next server after SERVFAIL or REFUSED and,
    // once every server has failed so, reports ARES_ECONNREFUSED: the same
    // code as a port where nothing listens. Both read as a server failure.
    case ARES_ECONNREFUSED:
    case ARES_ENOTIMP:
    case ARES_EFORMERR:
      return DnsStatus::kServerFailure;
    case ARES_ENOTFOUND:
      return DnsStatus::kNameError;
    default:
      return DnsStatus::kOtherFailure;
  }
}

class CaresDnsClient : public DnsClient {
 public:
  explicit CaresDnsClient(size_t cacheCapacity) : cache_(cacheCapacity) {}

  bool Start(const CaresLoopOptions& options, std::string* error) {
    for (size_t i = 0; i < kLoopCount; ++i) {
      loops_.push_back(std::make_unique<CaresLoop>());
      if (!loops_.back()->Start(options, error)) return false;
    }
    // What c-ares may spend on one question: each round over the servers
    // waits twice as long as the one before.
    const int64_t rounds = (int64_t{1} << options.tries) - 1;
    const int64_t servers = std::max<int64_t>(1, loops_[0]->ServerCount());
    const std::chrono::milliseconds budget(options.timeoutMs * rounds *
                                           servers);
    callerWait_ =
        std::min<DnsClock::duration>(budget + kDeadlineSlack, kMaxCallerWait);
    return true;
  }

  DnsAnswer Query(const std::string& name, uint16_t type) override {
    // Every line of a sort asks a few questions, nearly all of them answered
    // from the cache: the key is built in memory this thread keeps for it.
    thread_local std::string key;
    MakeDnsCacheKey(name, type, &key);
    if (key.empty()) {
      rejected_.fetch_add(1, std::memory_order_relaxed);
      return DnsAnswer{DnsStatus::kOtherFailure, {}};
    }
    const DnsClock::time_point start = DnsClock::now();
    DnsCache::Lookup lookup = cache_.Begin(key, start);
    if (lookup.outcome == DnsCache::Outcome::kHit) {
      return std::move(lookup.answer);
    }
    if (lookup.outcome == DnsCache::Outcome::kOwner) Send(key, lookup.flight);
    DnsAnswer answer;
    if (!lookup.flight->Wait(start + callerWait_, &answer)) {
      return DnsAnswer{DnsStatus::kTimeout, {}};
    }
    return answer;
  }

  DnsClientStats Stats() const override {
    DnsClientStats stats = cache_.Stats();
    stats.queries += rejected_.load(std::memory_order_relaxed);
    stats.sent = sent_.load(std::memory_order_relaxed);
    return stats;
  }

 private:
  void Send(const std::string& key, std::shared_ptr<DnsFlight> flight) {
    sent_.fetch_add(1, std::memory_order_relaxed);
    const uint16_t type = static_cast<uint16_t>(
        (static_cast<uint8_t>(key[0]) << 8) | static_cast<uint8_t>(key[1]));
    CaresLoop& loop = *loops_[std::hash<std::string>()(key) % loops_.size()];
    loop.Submit(key.substr(2), type,
                [this, key, flight](int status, const unsigned char* bytes,
                                    int length) {
                  Finish(key, flight, status, bytes, length);
                });
  }

  void Finish(const std::string& key, const std::shared_ptr<DnsFlight>& flight,
              int status, const unsigned char* bytes, int length) {
    DnsAnswer answer;
    DnsClock::duration lifetime = DnsClock::duration::zero();
    if (bytes != nullptr && length > 0) {
      ParsedDnsAnswer parsed;
      if (ParseDnsAnswer(bytes, static_cast<size_t>(length), &parsed)) {
        answer.status = parsed.rcode == 0   ? DnsStatus::kOk
                        : parsed.rcode == 3 ? DnsStatus::kNameError
                                            : DnsStatus::kServerFailure;
        answer.records = std::move(parsed.records);
        lifetime = DnsAnswerLifetime(answer, &parsed);
      } else {
        answer.status = DnsStatus::kOtherFailure;
        lifetime = DnsAnswerLifetime(answer, nullptr);
      }
    } else {
      answer.status = StatusOfMissingAnswer(status);
      // A question cut short by shutdown says nothing about the name.
      if (status != ARES_ECANCELLED && status != ARES_EDESTRUCTION) {
        lifetime = DnsAnswerLifetime(answer, nullptr);
      }
    }
    cache_.Finish(key, flight, answer, lifetime, DnsClock::now());
  }

  // Declared before the loops: their final callbacks still store answers.
  DnsCache cache_;
  std::vector<std::unique_ptr<CaresLoop>> loops_;
  DnsClock::duration callerWait_ = kMaxCallerWait;
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> rejected_{0};
};

}  // namespace

std::unique_ptr<DnsClient> NewDnsClient(const DnsClientOptions& options,
                                        std::string* error) {
  if (options.timeoutMs <= 0 || options.tries <= 0) {
    *error = "the DNS time-out and the number of tries must be positive";
    return nullptr;
  }
  CaresLoopOptions loopOptions;
  loopOptions.timeoutMs = std::min(options.timeoutMs, 30000);
  loopOptions.tries = std::min(options.tries, 8);
  for (const std::string& text : options.servers) {
    DnsServerAddress server;
    if (!ParseDnsServer(text, &server, error)) return nullptr;
    loopOptions.servers.push_back(server);
  }
  auto client = std::make_unique<CaresDnsClient>(options.cacheCapacity);
  if (!client->Start(loopOptions, error)) return nullptr;
  return client;
}

}  // namespace velmora::platform
