#include "resolve/chain_look_ahead.h"

#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dns/dns_cache.h"
#include "resolve/country_resolver.h"

namespace velmora {

namespace {

// What the walks of one session share. The session's destructor may come
// while walks still wait for answers, so they hold it too.
struct SessionState {
  const CountryResolver* resolver;
  platform::DnsClient* dns;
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
  // Answers the walk received, by cache key. Written by the thread that
  // delivers an answer, before it runs the next pass; read by that pass.
  std::vector<std::pair<std::string, platform::DnsAnswer>> received;
};

void Advance(const std::shared_ptr<Walk>& walk);

// The DNS client of one pass over the chain: answers from what the walk
// received or the real client has at hand; the first question that is not
// at hand is asked ahead, and every question after it in the pass gets a
// dummy failure (the pass's result is thrown away; the next pass, once the
// answer is in, goes further).
class PassDns : public platform::DnsClient {
 public:
  explicit PassDns(std::shared_ptr<Walk> walk) : walk_(std::move(walk)) {}

  platform::DnsAnswer Query(const std::string& name, uint16_t type) override {
    if (asked_) return platform::DnsAnswer{platform::DnsStatus::kCancelled, {}};
    std::string key = platform::DnsCacheKey(name, type);
    for (const auto& [received, answer] : walk_->received) {
      if (received == key) return answer;
    }
    platform::DnsAnswer answer;
    std::shared_ptr<Walk> walk = walk_;
    if (walk_->state->dns->QueryAhead(
            name, type, &answer,
            [walk, key](const platform::DnsAnswer& delivered) {
              walk->received.emplace_back(key, delivered);
              Advance(walk);
            })) {
      return answer;
    }
    asked_ = true;
    return platform::DnsAnswer{platform::DnsStatus::kCancelled, {}};
  }

  platform::DnsClientStats Stats() const override { return {}; }

  bool asked() const { return asked_; }

 private:
  std::shared_ptr<Walk> walk_;
  bool asked_ = false;
};

void Advance(const std::shared_ptr<Walk>& walk) {
  SessionState& state = *walk->state;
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
  PassDns dns(walk);
  state.resolver->ResolveCountryWith(&dns, walk->domain, state.modeId, nullptr);
  const bool waiting = dns.asked();
  {
    MutexLock lock(&state.mutex);
    if (--state.passes == 0) state.idle.SignalAll();
  }
  if (!waiting) walk->settled();
}

class ChainLookAhead : public LookAheadSession {
 public:
  ChainLookAhead(const CountryResolver* resolver, platform::DnsClient* dns,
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
    const CountryResolver* resolver, platform::DnsClient* dns, int32_t modeId) {
  return std::make_unique<ChainLookAhead>(resolver, dns, modeId);
}

}  // namespace velmora
