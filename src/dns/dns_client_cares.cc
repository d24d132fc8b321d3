// DnsClient on c-ares: the shared answer cache in front of a few event-loop
// threads (CaresLoop), each walking its questions over the servers.
//
// Timing: every try against one server waits timeoutMs (default 1000 ms) and
// the wait doubles on each further round over the servers, so with the
// defaults (2 tries) and one server an ask of a dead server ends after
// 1 s + 2 s = 3 s. Servers are tried in the order given, for every question
// from the first; a server that refused, failed or could not be reached is
// passed over for the rest of the ask.
//
// What is asked again depends on why an ask got no answer:
// - time-outs, nothing listening, an unreadable reply: packets or a server
//   that may come back; asked again `reasks` times, the first after
//   reaskDelayMs, each further one after twice the wait before, so that one
//   lost packet, or a few, never turn into a failure;
// - SERVFAIL: a resolver that failed for a moment, which it caches briefly;
//   asked again twice, after 0.25 s and 0.5 s: about a second in all;
// - REFUSED (every server asked refused): the servers' policy, final at
//   once. A refused domain that is frequent in a list would otherwise hold
//   every worker on it for the whole back-off.
// Callers wait until the question is answered or given up, however long it
// waited for the in-flight window or the rate cap before it went out.

#include <ares.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dns/cares_loop.h"
#include "dns/dns_cache.h"
#include "dns/dns_client.h"
#include "dns/dns_servers.h"
#include "dns/dns_wire.h"
#include "dns/name_probe.h"

namespace velmora::dns {

namespace {

// Loop threads; questions are spread over them by key. Two keep both cores
// of a small machine busy with answers without adding context switches.
constexpr size_t kLoopCount = 2;

// A SERVFAIL is asked again this many times, the first after this long,
// each further one after twice the wait before.
constexpr int kServfailReasks = 2;
constexpr std::chrono::milliseconds kServfailReaskDelay{250};

DnsStatus StatusOfMissingAnswer(int status) {
  switch (status) {
    case ARES_ETIMEOUT:
      return DnsStatus::kTimeout;
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
    case ARES_ECONNREFUSED:
    case ARES_ENOTIMP:
    case ARES_EFORMERR:
      return DnsStatus::kServerFailure;
    case ARES_ENOTFOUND:
      return DnsStatus::kNameError;
    case kCaresLoopFailed:
      return DnsStatus::kClientFailure;
    default:
      return DnsStatus::kOtherFailure;
  }
}

// How many times an ask that ended with `status` is made again, and the
// wait before the first: packets or a server may come back, a policy does
// not.
struct Reasking {
  int times;
  std::chrono::milliseconds firstDelay;
};
Reasking ReaskingAfter(int status, int reasks,
                       std::chrono::milliseconds reaskDelay) {
  switch (status) {
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
    case ARES_EBADRESP:
      return {reasks, reaskDelay};
    case ARES_ESERVFAIL:
      return {kServfailReasks, kServfailReaskDelay};
    default:
      return {0, reaskDelay};
  }
}

// The question type a cache key starts with (DnsCacheKey).
uint16_t TypeOfKey(const std::string& key) {
  return static_cast<uint16_t>((static_cast<uint8_t>(key[0]) << 8) |
                               static_cast<uint8_t>(key[1]));
}

// The loops' share of a whole-client limit, never below 1 (0 stays "none").
double Share(double total) {
  return total <= 0 ? 0 : std::max(1.0, total / kLoopCount);
}

class CaresDnsClient : public DnsClient {
 public:
  CaresDnsClient(const DnsClientOptions& options)
      : cache_(options.cacheCapacity),
        reasks_(std::max(0, options.reasks)),
        reaskDelay_(std::max(0, options.reaskDelayMs)),
        inFlight_(std::max<size_t>(1, options.inFlight)),
        ratePerSecond_(std::max(0.0, options.ratePerSecond)) {}

  // Every loop's thread is joined before anything goes away: a loop's last
  // callbacks use the cache and the counters, and may hand a question on
  // to another loop. The first loop stops first: a probe's questions end
  // there, and their end lets the others go on (StartNameProbe).
  ~CaresDnsClient() override {
    for (auto& loop : loops_) loop->Stop();
  }

  Status Start(CaresLoopOptions options) {
    options.window = static_cast<size_t>(Share(static_cast<double>(inFlight_)));
    options.ratePerSecond = Share(ratePerSecond_);
    for (size_t i = 0; i < kLoopCount; ++i) {
      loops_.push_back(std::make_unique<CaresLoop>());
      if (Status s = loops_.back()->Start(options); !s.ok()) return s;
    }
    return Status::Ok();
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
    DnsCache::Lookup lookup = cache_.Begin(key, DnsClock::now());
    if (lookup.outcome == DnsCache::Outcome::kHit) {
      return std::move(lookup.answer);
    }
    if (lookup.outcome == DnsCache::Outcome::kOwner) {
      Send(key, lookup.flight, false);
    }
    DnsAnswer answer;
    lookup.flight->Wait(&answer);
    return answer;
  }

  bool QueryAhead(const std::string& name, uint16_t type, DnsAnswer* answer,
                  DnsAnswerCallback done) override {
    aheadQueries_.fetch_add(1, std::memory_order_relaxed);
    const std::string key = DnsCacheKey(name, type);
    if (key.empty()) {
      *answer = DnsAnswer{DnsStatus::kOtherFailure, {}};
      return true;
    }
    DnsCache::Lookup lookup = cache_.Begin(key, DnsClock::now(), false);
    if (lookup.outcome == DnsCache::Outcome::kHit) {
      *answer = std::move(lookup.answer);
      return true;
    }
    // The callback goes on before the question goes out, so that an answer
    // cannot come in between.
    const bool later = lookup.flight->OnComplete(std::move(done), answer);
    if (lookup.outcome == DnsCache::Outcome::kOwner) {
      Send(key, lookup.flight, true);
    }
    return !later;
  }

  void CancelAhead() override {
    for (auto& loop : loops_) loop->WithdrawAhead();
  }

  size_t AheadWindow() const override {
    // With a rate cap, a second's worth: more would only wait in the queue,
    // and a caller who joins one of them would wait behind all the others.
    if (ratePerSecond_ > 0) {
      return std::max<size_t>(
          1, std::min(inFlight_, static_cast<size_t>(ratePerSecond_)));
    }
    return inFlight_;
  }

  Status Failure() const override {
    for (const auto& loop : loops_) {
      if (Status failure = loop->Failure(); !failure.ok()) return failure;
    }
    return Status::Ok();
  }

  void StartNameProbe() override {
    std::vector<CaresLoop*> loops;
    for (const auto& loop : loops_) loops.push_back(loop.get());
    CaresLoop& asking = *loops.front();
    std::vector<std::string> servers;
    for (const DnsServerAddress& server : asking.Servers()) {
      servers.push_back(FormatDnsServer(server));
    }
    const std::vector<std::string> names = RandomProbeNames(kProbeNames);
    constexpr uint16_t kTypes[] = {kDnsTypeA, kDnsTypeAaaa};
    auto probe = std::make_shared<NameProbeRun>(
        servers, servers.size() * names.size() * std::size(kTypes));
    {
      MutexLock lock(&probeMutex_);
      if (probe_ != nullptr && !probe_->Ended()) return;
      probe_ = probe;
    }
    if (probe->questions() == 0) {
      probe->End();
      return;
    }
    // Nothing else goes out until the probe has judged every server, so
    // that no answer escapes its judgement.
    for (CaresLoop* loop : loops) loop->Hold(true);
    for (size_t server = 0; server < servers.size(); ++server) {
      for (const std::string& name : names) {
        for (const uint16_t type : kTypes) {
          asking.SubmitToServer(
              name, type, server,
              [this, probe, loops, server, type](
                  int, const unsigned char* bytes, int length, int) {
                if (!probe->Answered(server, type, bytes, length)) return;
                filter_.Set(probe->Addresses());
                for (CaresLoop* loop : loops) loop->Hold(false);
                probe->End();
              });
        }
      }
    }
  }

  NameProbeResult NameProbe() const override {
    std::shared_ptr<NameProbeRun> probe;
    {
      MutexLock lock(&probeMutex_);
      probe = probe_;
    }
    return probe != nullptr ? probe->Wait() : NameProbeResult{};
  }

  DnsClientStats Stats() const override {
    DnsClientStats stats = cache_.Stats();
    stats.queries += rejected_.load(std::memory_order_relaxed);
    stats.sent = sent_.load(std::memory_order_relaxed);
    stats.aheadQueries = aheadQueries_.load(std::memory_order_relaxed);
    stats.reasked = reasked_.load(std::memory_order_relaxed);
    stats.withdrawn = withdrawn_.load(std::memory_order_relaxed);
    return stats;
  }

 private:
  // Puts a new question on the wire.
  void Send(const std::string& key, std::shared_ptr<DnsFlight> flight,
            bool ahead) {
    sent_.fetch_add(1, std::memory_order_relaxed);
    Submit(key, std::move(flight), ahead, 0, std::nullopt);
  }

  // Queues the question of `key` on its loop, to go out at `due` (at once
  // when none); `asked` is how many times it was asked without an answer.
  void Submit(const std::string& key, std::shared_ptr<DnsFlight> flight,
              bool ahead, int asked, std::optional<DnsClock::time_point> due) {
    const uint16_t type = TypeOfKey(key);
    CaresLoop& loop = *loops_[std::hash<std::string>()(key) % loops_.size()];
    CaresLoop::Callback callback = [this, key, flight, ahead, asked](
                                       int status, const unsigned char* bytes,
                                       int length, int server) {
      Finish(key, flight, ahead, asked, status, bytes, length, server);
    };
    if (due) {
      loop.SubmitLater(key.substr(2), type, ahead, *due, std::move(callback));
    } else {
      loop.Submit(key.substr(2), type, ahead, std::move(callback));
    }
  }

  void Finish(const std::string& key, const std::shared_ptr<DnsFlight>& flight,
              bool ahead, int asked, int status, const unsigned char* bytes,
              int length, int server) {
    if (status == kCaresWithdrawn) {
      // Nobody waits for it: it is not asked at all. A caller who joined it
      // meanwhile has it asked now, as a question of its own.
      if (!cache_.Abandon(key, flight)) {
        Submit(key, flight, false, asked, std::nullopt);
        return;
      }
      withdrawn_.fetch_add(1, std::memory_order_relaxed);
      flight->Complete(DnsAnswer{DnsStatus::kCancelled, {}});
      return;
    }
    if (const Reasking again = ReaskingAfter(status, reasks_, reaskDelay_);
        asked < again.times) {
      reasked_.fetch_add(1, std::memory_order_relaxed);
      const auto wait = again.firstDelay * (1 << std::min(asked, 10));
      Submit(key, flight, ahead, asked + 1, DnsClock::now() + wait);
      return;
    }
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
        if (answer.status == DnsStatus::kOk &&
            filter_.Rewritten(server, TypeOfKey(key), answer.records)) {
          // Kept as long as the page's address would be, but never for
          // less than an NXDOMAIN without an SOA.
          lifetime = std::max<DnsClock::duration>(lifetime,
                                                  kNegativeLifetimeWithoutSoa);
          answer = DnsAnswer{DnsStatus::kNameError, {}, true};
        }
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
    cache_.Finish(key, flight, std::move(answer), lifetime, DnsClock::now());
  }

  // Everything the loops' callbacks touch (Finish: the cache, the filter
  // that judges answers, the probe, the settings, the counters) is declared
  // before the loops, so that it outlives the callbacks their destruction
  // still runs.
  DnsCache cache_;
  RewriteFilter filter_;
  mutable Mutex probeMutex_;
  std::shared_ptr<NameProbeRun> probe_ GUARDED_BY(probeMutex_);
  const int reasks_;
  const std::chrono::milliseconds reaskDelay_;
  const size_t inFlight_;
  const double ratePerSecond_;
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> rejected_{0};
  std::atomic<uint64_t> aheadQueries_{0};
  std::atomic<uint64_t> reasked_{0};
  std::atomic<uint64_t> withdrawn_{0};
  // Last: destroyed first, each joining its thread.
  std::vector<std::unique_ptr<CaresLoop>> loops_;
};

}  // namespace

Status NewDnsClient(const DnsClientOptions& options,
                    std::unique_ptr<DnsClient>* client) {
  client->reset();
  if (options.timeoutMs <= 0 || options.tries <= 0) {
    return Status::Error(
        "the DNS time-out and the number of tries must be positive");
  }
  if (options.inFlight == 0) {
    return Status::Error(
        "the number of DNS questions in flight must be positive");
  }
  CaresLoopOptions loopOptions;
  loopOptions.timeoutMs = std::min(options.timeoutMs, 30000);
  loopOptions.tries = std::min(options.tries, 8);
  for (const std::string& text : options.servers) {
    DnsServerAddress server;
    if (Status s = ParseDnsServer(text, &server); !s.ok()) return s;
    loopOptions.servers.push_back(server);
  }
  auto made = std::make_unique<CaresDnsClient>(options);
  if (Status s = made->Start(loopOptions); !s.ok()) return s;
  *client = std::move(made);
  return Status::Ok();
}

}  // namespace velmora::dns
