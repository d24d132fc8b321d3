// The resolver chain. Every call keeps its state on its own stack and only
// reads the rules, the database and the DNS client, so any number of workers
// may call it at once without a lock.

#include "resolve/country_resolver.h"

#include <string_view>
#include <vector>

#include "base/text.h"
#include "resolve/chain_look_ahead.h"
#include "resolve/dns_lookups.h"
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

// `name` without one final dot: "example.de." is "example.de" in DNS.
std::string_view WithoutFinalDot(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

// One step of `mode`'s walk over `domain`; true when it ends the walk,
// with the country (or none) in `*result`.
bool RunStep(const CountryResolver& chain, const DnsLookupContext& context,
             const std::string& domain, const ModeSteps& mode,
             ResolverStep step, bool* skipDomain, std::string* result) {
  switch (step) {
    case ResolverStep::kMx: {
      bool nullMx = false;
      if (ResolveByMx(context, domain, result, &nullMx)) return true;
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
      return !*skipDomain && ResolveHostCountry(context, domain, result);
    case ResolverStep::kTld:
      // An entry whose name is empty counts as nothing found.
      if (chain.ResolveByTld(domain, result) && !result->empty()) return true;
      result->clear();
      return false;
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

std::string CountryResolver::ResolveCountry(const std::string& domain,
                                            int32_t modeId,
                                            ResolveNotes* notes) const {
  return ResolveCountryWith(dns_, domain, modeId, notes);
}

std::unique_ptr<LookAheadSession> CountryResolver::StartLookAhead(
    int32_t modeId) const {
  const ModeSteps* mode = FindMode(modeId);
  if (dns_ == nullptr || mode == nullptr || !AsksDns(*mode)) return nullptr;
  return NewChainLookAhead(this, dns_, modeId);
}

std::string CountryResolver::ResolveCountryWith(dns::DnsClient* dns,
                                                const std::string& domain,
                                                int32_t modeId,
                                                ResolveNotes* notes,
                                                MxProgress* mxProgress) const {
  std::string result;
  const ModeSteps* mode = FindMode(modeId);
  if (mode == nullptr) return result;

  const DnsLookupContext context{dns, &rules_->lookup, database_, notes,
                                 mxProgress};
  bool skipDomain = false;
  for (const ResolverStep step : mode->order) {
    if (RunStep(*this, context, domain, *mode, step, &skipDomain, &result)) {
      break;
    }
  }
  if (!result.empty()) result = ApplyAlias(result);
  return result;
}

bool CountryResolver::ResolveByTld(const std::string& domain,
                                   std::string* country) const {
  if (rules_ == nullptr) return false;
  // A final dot of the domain or of a token changes nothing, as in DNS,
  // which asks about "example.de." as about "example.de".
  const std::string_view name = WithoutFinalDot(domain);
  // Table order alone decides: an earlier ".uk" wins over a later ".co.uk".
  for (const auto& [token, entryName] : rules_->tables.tldMatches) {
    if (EndsWithIgnoringCase(name, WithoutFinalDot(token))) {
      *country = entryName;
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

}  // namespace velmora
