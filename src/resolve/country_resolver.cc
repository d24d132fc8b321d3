// The resolver chain. Every call keeps its state on its own stack and only
// reads the rules, the database and the DNS client, so any number of workers
// may call it at once without a lock.

#include "resolve/country_resolver.h"

#include <chrono>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "resolve/chain_look_ahead.h"
#include "resolve/dns_lookups.h"
#include "resolve/domain_ascii.h"
#include "rules/rule_steps.h"

namespace velmora {

namespace {

// Whether `domain` ends with `token`, ASCII letters compared without case.
bool EndsWithIgnoringCase(std::string_view domain, std::string_view token) {
  if (token.empty() || domain.size() < token.size()) return false;
  const size_t start = domain.size() - token.size();
  for (size_t i = 0; i < token.size(); ++i) {
    if (AsciiLower(domain[start + i]) != AsciiLower(token[i])) return false;
  }
  return true;
}

// Why a walk ended where it did, written into the caller's notes only when
// it asked (ResolveNotes::explain); otherwise every call is a test of a
// null pointer.
class Trace {
 public:
  explicit Trace(ResolveNotes* notes)
      : notes_(notes != nullptr && notes->explain ? notes : nullptr) {
    if (notes_ == nullptr) return;
    notes_->step = DecidingStep::kNone;
    notes_->detail.clear();
  }

  // Where a step writes what it found out; null when nothing is traced.
  std::string* why() { return notes_ != nullptr ? &why_ : nullptr; }
  // The step gave the country: what it found out is the whole detail.
  void Decided(DecidingStep step) {
    if (notes_ == nullptr) return;
    notes_->step = step;
    notes_->detail = std::move(why_);
  }
  // The step found nothing: its outcome joins the others.
  void Nothing(const char* step) {
    if (notes_ == nullptr) return;
    if (!notes_->detail.empty()) notes_->detail += "; ";
    notes_->detail += step;
    notes_->detail += ": ";
    notes_->detail += why_;
  }
  // An alias renamed `found`.
  void Renamed(const std::string& found) {
    if (notes_ != nullptr) notes_->detail += " (alias: " + found + ")";
  }

 private:
  ResolveNotes* const notes_;
  std::string why_;
};

// `name` without one final dot: "example.de." is "example.de" in DNS.
std::string_view WithoutFinalDot(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

// One step of `mode`'s walk over `domain`; true when it ends the walk,
// with the country (or none) in `*result`.
bool RunStep(const CountryResolver& chain, const DnsLookupContext& context,
             const std::string& domain, const ModeSteps& mode,
             ResolverStep step, bool* skipDomain, std::string* result,
             Trace* trace) {
  switch (step) {
    case ResolverStep::kMx: {
      bool nullMx = false;
      if (ResolveByMx(context, domain, result, &nullMx, trace->why())) {
        trace->Decided(DecidingStep::kMx);
        return true;
      }
      if (nullMx && trace->why() != nullptr) {
        *trace->why() +=
            " (" + std::string(NullMxPolicyName(mode.nullMx)) + ")";
      }
      trace->Nothing("mx");
      if (!nullMx) return false;
      switch (mode.nullMx) {
        case NullMxPolicy::kStop:
          return true;
        case NullMxPolicy::kSkipDomain:
          *skipDomain = true;
          return false;
        case NullMxPolicy::kContinue:
          return false;
      }
      return false;
    }
    case ResolverStep::kDomain:
      // Passed over after a null MX: not run, so not told of either.
      if (*skipDomain) return false;
      if (ResolveHostCountry(context, domain, result, trace->why())) {
        trace->Decided(DecidingStep::kDomain);
        return true;
      }
      trace->Nothing("domain");
      return false;
    case ResolverStep::kTld: {
      std::string token;
      const bool matched = chain.MatchTld(domain, result, &token);
      // An entry whose name is empty counts as nothing found.
      if (matched && !result->empty()) {
        if (trace->why() != nullptr) *trace->why() = token;
        trace->Decided(DecidingStep::kTld);
        return true;
      }
      result->clear();
      if (trace->why() != nullptr) {
        *trace->why() =
            matched ? token + " names no country" : "no token matches";
      }
      trace->Nothing("tld");
      return false;
    }
  }
  return false;
}

}  // namespace

CountryResolver::CountryResolver(const ActiveRules* rules, dns::DnsClient* dns,
                                 const CountryDatabase* database)
    : rules_(rules), dns_(dns), database_(database) {}

const ModeSteps* CountryResolver::FindMode(int32_t modeId) const {
  if (rules_ == nullptr || rules_->modes.empty()) return nullptr;
  for (const ModeSteps& candidate : rules_->modes) {
    if (candidate.id == modeId) return &candidate;
  }
  return &rules_->modes.front();
}

Status CountryResolver::NameToAsk(const std::string& domain,
                                  std::string* name) const {
  const Status converted = DomainToAscii(domain, name);
  // The DNS client reads names as the resolver library writes them, where a
  // backslash begins an escape ("ex\ample" would be asked as "example"): a
  // backslash of the list's own is asked as itself.
  if (name->find('\\') != std::string::npos) {
    std::string escaped;
    for (const char c : *name) {
      if (c == '\\') escaped += '\\';
      escaped += c;
    }
    *name = std::move(escaped);
  }
  return converted;
}

std::string CountryResolver::ResolveCountry(const std::string& domain,
                                            int32_t modeId,
                                            ResolveNotes* notes) const {
  return ResolveCountryWith(dns_, domain, modeId, notes);
}

std::unique_ptr<LookAheadSession> CountryResolver::StartLookAhead(
    int32_t modeId) const {
  if (!AsksDns(modeId)) return nullptr;
  return NewChainLookAhead(this, dns_, modeId);
}

std::string CountryResolver::ResolveCountryWith(dns::DnsClient* dns,
                                                const std::string& domain,
                                                int32_t modeId,
                                                ResolveNotes* notes,
                                                MxProgress* mxProgress) const {
  std::string result;
  // Nothing asked yet: the country stands for good unless an answer used
  // says otherwise.
  if (notes != nullptr) {
    notes->reusableUntil = std::chrono::steady_clock::time_point::max();
  }
  const ModeSteps* mode = FindMode(modeId);
  if (mode == nullptr) return result;

  const DnsLookupContext context{dns, &rules_->lookup, database_, notes,
                                 mxProgress};
  Trace trace(notes);
  bool skipDomain = false;
  for (const ResolverStep step : mode->order) {
    if (RunStep(*this, context, domain, *mode, step, &skipDomain, &result,
                &trace)) {
      break;
    }
  }
  if (!result.empty()) {
    std::string renamed = ApplyAlias(result);
    if (trace.why() != nullptr && renamed != result) trace.Renamed(result);
    result = std::move(renamed);
  }
  return result;
}

void CountryResolver::BeginRun(int32_t modeId) const {
  if (AsksDns(modeId)) dns_->StartNameProbe();
}

std::vector<std::string> CountryResolver::RunNotices(int32_t modeId) const {
  std::vector<std::string> notices;
  dns::NameProbeResult probe;
  if (!NameProbe(modeId, &probe)) return notices;
  for (const dns::NameRewriter& rewriter : probe.rewriters) {
    notices.push_back(NameRewriterMessage(rewriter));
  }
  return notices;
}

bool CountryResolver::NameProbe(int32_t modeId,
                                dns::NameProbeResult* probe) const {
  if (!AsksDns(modeId)) return false;
  *probe = dns_->NameProbe();
  return probe->probed;
}

bool CountryResolver::AsksDns(int32_t modeId) const {
  const ModeSteps* mode = FindMode(modeId);
  return dns_ != nullptr && mode != nullptr && velmora::AsksDns(*mode);
}

bool CountryResolver::ResolveByTld(const std::string& domain,
                                   std::string* country) const {
  return MatchTld(domain, country, nullptr);
}

bool CountryResolver::MatchTld(const std::string& domain, std::string* country,
                               std::string* matched) const {
  if (rules_ == nullptr) return false;
  // A final dot of the domain or of a token changes nothing, as in DNS,
  // which asks about "example.de." as about "example.de".
  const std::string_view name = WithoutFinalDot(domain);
  // Table order alone decides: an earlier ".uk" wins over a later ".co.uk".
  for (const auto& [token, entryName] : rules_->tables.tldMatches) {
    if (EndsWithIgnoringCase(name, WithoutFinalDot(token))) {
      *country = entryName;
      if (matched != nullptr) *matched = token;
      return true;
    }
  }
  return false;
}

std::string CountryResolver::ApplyAlias(const std::string& country) const {
  if (rules_ == nullptr) return country;
  const auto& aliases = rules_->tables.aliasMap;
  const auto it = aliases.find(AsciiLower(country));
  // The replacement is final: it is not looked up again.
  return it == aliases.end() ? country : it->second;
}

std::string NameRewriterMessage(const dns::NameRewriter& rewriter) {
  const std::string address =
      rewriter.addresses.empty() ? std::string() : rewriter.addresses.front();
  return "The DNS server " + rewriter.server +
         " answers names that do not exist (it gave " + address +
         " for a random name): its answers that hold only such addresses "
         "count as \"no such domain\", so a dead domain goes on to the next "
         "step as with an honest server.";
}

}  // namespace velmora
