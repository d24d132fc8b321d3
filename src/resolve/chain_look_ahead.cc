#include "resolve/chain_look_ahead.h"

#include <atomic>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dns/dns_cache.h"
#include "resolve/country_resolver.h"
#include "resolve/dns_lookups.h"

namespace velmora {

namespace {

// What the walks of one session share. The session's destructor may come
// while walks still wait for answers, so they hold it too.
struct SessionState {
  const CountryResolver* resolver;
  dns::DnsClient* dns;
  int32_t modeId;

  Mutex mutex;
  CondVar idle{&mutex};
  bool cancelled GUARDED_BY(mutex) = false;
  // Passes over the chain running now.
  int passes GUARDED_BY(mutex) = 0;
};

struct Walk {
  std::shared_ptr<SessionState> state;
  std::string domain;
  std::function<void()> settled;
  // Answers the walk received, by cache key, and how far its walk over the
  // domain's exchangers got: a pass goes on from there rather than asking
  // again about every exchanger before it.
  std::unordered_map<std::string, dns::DnsAnswer> received;
  MxProgress mx;
  // A pass that asks a question goes on to its end (its result thrown
  // away), and the answer may come on a DNS loop thread before then: the
  // next pass must not run beside it. Both count this down; the one that
  // comes second runs the next pass, having seen what the other wrote.
  std::atomic<int> toNextPass{0};
};

void Advance(const std::shared_ptr<Walk>& walk);

// The DNS client of one pass over the chain: answers from what the walk
// received or the real client has at hand; the first question that is not
// at hand is asked ahead, and every question after it in the pass gets a
// dummy failure (the pass's result is thrown away; the next pass, once the
// answer is in, goes further).
class PassDns : public dns::DnsClient {
 public:
  explicit PassDns(std::shared_ptr<Walk> walk) : walk_(std::move(walk)) {}

  dns::DnsAnswer Query(const std::string& name, uint16_t type) override {
    if (asked_) return dns::DnsAnswer{dns::DnsStatus::kCancelled, {}};
    std::string key = dns::DnsCacheKey(name, type);
    if (const auto received = walk_->received.find(key);
        received != walk_->received.end()) {
      return received->second;
    }
    dns::DnsAnswer answer;
    std::shared_ptr<Walk> walk = walk_;
    if (walk_->state->dns->QueryAhead(
            name, type, &answer, [walk, key](const dns::DnsAnswer& delivered) {
              walk->received.insert_or_assign(key, delivered);
              if (walk->toNextPass.fetch_sub(1, std::memory_order_acq_rel) ==
                  1) {
                Advance(walk);
              }
            })) {
      return answer;
    }
    asked_ = true;
    return dns::DnsAnswer{dns::DnsStatus::kCancelled, {}};
  }

  dns::DnsClientStats Stats() const override { return {}; }

  bool asked() const { return asked_; }

 private:
  std::shared_ptr<Walk> walk_;
  bool asked_ = false;
};

void Advance(const std::shared_ptr<Walk>& walk) {
  SessionState& state = *walk->state;
  // An answer delivered before its pass ended leaves the next pass to this
  // thread: a loop rather than a call, so no stack grows with the walk.
  for (;;) {
    bool cancelled;
    {
      MutexLock lock(&state.mutex);
      cancelled = state.cancelled;
      if (!cancelled) ++state.passes;
    }
    if (cancelled) {
      walk->settled();
      return;
    }
    walk->toNextPass.store(2, std::memory_order_relaxed);
    PassDns dns(walk);
    state.resolver->ResolveCountryWith(&dns, walk->domain, state.modeId,
                                       nullptr, &walk->mx);
    const bool waiting = dns.asked();
    {
      MutexLock lock(&state.mutex);
      if (--state.passes == 0) state.idle.SignalAll();
    }
    if (!waiting) {
      walk->settled();
      return;
    }
    // The answer is still to come: its thread runs the next pass.
    if (walk->toNextPass.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  }
}

class ChainLookAhead : public LookAheadSession {
 public:
  ChainLookAhead(const CountryResolver* resolver, dns::DnsClient* dns,
                 int32_t modeId)
      : state_(std::make_shared<SessionState>()) {
    state_->resolver = resolver;
    state_->dns = dns;
    state_->modeId = modeId;
  }

  ~ChainLookAhead() override { Cancel(); }

  void Begin(const std::string& domain,
             std::function<void()> settled) override {
    auto walk = std::make_shared<Walk>();
    walk->state = state_;
    walk->domain = domain;
    walk->settled = std::move(settled);
    Advance(walk);
  }

  void Cancel() override {
    {
      MutexLock lock(&state_->mutex);
      if (state_->cancelled) return;
      state_->cancelled = true;
      // Passes under way may still ask a question; wait for them, then
      // withdraw everything that has not gone out.
      while (state_->passes > 0) state_->idle.Wait();
    }
    state_->dns->CancelAhead();
  }

  size_t Window() const override { return state_->dns->AheadWindow(); }

 private:
  std::shared_ptr<SessionState> state_;
};

}  // namespace

std::unique_ptr<LookAheadSession> NewChainLookAhead(
    const CountryResolver* resolver, dns::DnsClient* dns, int32_t modeId) {
  return std::make_unique<ChainLookAhead>(resolver, dns, modeId);
}

}  // namespace velmora
