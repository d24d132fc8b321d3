// What the sorting engine needs of country resolution: the name a domain is
// asked by, the country of that name under a mode, callable from many
// threads at once, and a way to fetch ahead, without waiting, what
// resolving a name will ask.

#ifndef VELMORA_ENGINE_DOMAIN_RESOLVER_H_
#define VELMORA_ENGINE_DOMAIN_RESOLVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

namespace velmora {

// The step of a mode that gave a domain its country; kNone when none did.
enum class DecidingStep : uint8_t { kNone, kMx, kDomain, kTld };

// "mx", "domain", "tld", or "" for kNone.
inline const char* DecidingStepName(DecidingStep step) {
  switch (step) {
    case DecidingStep::kMx:
      return "mx";
    case DecidingStep::kDomain:
      return "domain";
    case DecidingStep::kTld:
      return "tld";
    case DecidingStep::kNone:
      break;
  }
  return "";
}

// What a resolution found out besides the country.
struct ResolveNotes {
  // A DNS question of the chain got no answer, even after its retries (the
  // servers timed out, failed, refused or could not be reached): the
  // country was decided without that answer.
  bool dnsUnanswered = false;

  // Until when the same name gets the same country under the same mode:
  // the earliest end of the answers the resolution used (their TTL), or
  // time_point::max() when it used none. A resolver that sets it lets the
  // engine give the country to later lines of the name without asking
  // again until then (never after a question DNS did not answer); left at
  // its default, every line is asked for.
  std::chrono::steady_clock::time_point reusableUntil{};

  // Set by the caller to learn why (below); left off, the resolver spends
  // nothing on it.
  bool explain = false;
  // With `explain`: the step that gave the country and what decided it
  // (the exchanger and its address, the address, the TLD token; then
  // " (alias: FROM)" when an alias renamed the country); for no country,
  // each step's outcome, joined by "; " ("mx: no MX; domain: no such
  // domain; tld: no token matches").
  DecidingStep step = DecidingStep::kNone;
  std::string detail;
};

// Fetches ahead of the workers what resolving domains under one mode will
// ask, so that the workers find the answers at hand. Thread-safe.
class LookAheadSession {
 public:
  virtual ~LookAheadSession() = default;

  // Starts fetching, without waiting, what resolving `domain` (a name to
  // ask, DomainResolver::NameToAsk's) will ask.
  // `settled` runs once, on any thread, when nothing more will be asked for
  // it: the answers are at hand, given up, or the session was cancelled. It
  // must be quick and must not block; it may run before Begin returns.
  virtual void Begin(const std::string& domain,
                     std::function<void()> settled) = 0;

  // Asks nothing more and withdraws what was not sent yet; domains begun
  // settle soon after (at the latest when the questions on the wire end).
  // Returns once no thread is inside the session's resolution code.
  virtual void Cancel() = 0;

  // How many domains are worth having begun and not settled at once.
  virtual size_t Window() const = 0;
};

class DomainResolver {
 public:
  virtual ~DomainResolver() = default;

  // The name that stands for `domain` (the bytes after an address's first
  // at sign) in the DNS questions and the TLD match, the same for every
  // spelling of one domain: the domain itself when it is plain ASCII. A
  // failure says why a domain has no such name; `*name` is then `domain`
  // as written, which is classified as it stands. Thread-safe.
  virtual Status NameToAsk(const std::string& domain, std::string* name) const {
    *name = domain;
    return Status::Ok();
  }

  // The country name of `domain` (a name to ask, NameToAsk's) under mode
  // `modeId`, or an empty text when nothing was found. Never throws; may
  // block on network look-ups. `notes`, when not null, learns what else
  // happened.
  virtual std::string ResolveCountry(const std::string& domain, int32_t modeId,
                                     ResolveNotes* notes) const = 0;

  std::string ResolveCountry(const std::string& domain, int32_t modeId) const {
    return ResolveCountry(domain, modeId, nullptr);
  }

  // A look-ahead for mode `modeId`, or null when resolving under it never
  // waits on anything worth fetching ahead.
  virtual std::unique_ptr<LookAheadSession> StartLookAhead(
      int32_t /*modeId*/) const {
    return nullptr;
  }

  // Before a run under `modeId` resolves its first domain, on the thread
  // that starts the run: must not wait (the window's UI thread starts
  // runs).
  virtual void BeginRun(int32_t /*modeId*/) const {}
  // What there is to tell of the run BeginRun began, beside the country
  // of each line (a DNS server found answering names that do not exist),
  // as messages for the user. May wait for what BeginRun started.
  virtual std::vector<std::string> RunNotices(int32_t /*modeId*/) const {
    return {};
  }
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_DOMAIN_RESOLVER_H_
