// The resolver chain: runs a mode's resolvers ("mx", "domain", "tld") in
// order until one finds a country, applies the null MX policy, then the
// aliases. It keeps no state between calls and takes no lock. Its
// look-ahead (chain_look_ahead.h) walks the same chain ahead of the workers,
// asking without waiting what the workers' calls will ask. Asked to
// (ResolveNotes::explain), a call also tells which step decided and why,
// or what each step found when none did.
//
// A run under a mode that asks DNS begins with the DNS client's probe for
// servers that answer names that do not exist (BeginRun); RunNotices tells
// the user of each one found.

#ifndef VELMORA_RESOLVE_COUNTRY_RESOLVER_H_
#define VELMORA_RESOLVE_COUNTRY_RESOLVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dns/dns_client.h"
#include "engine/domain_resolver.h"
#include "resolve/country_database.h"
#include "rules/rule_tables.h"

namespace velmora {

struct MxProgress;

class CountryResolver : public DomainResolver {
 public:
  // `rules` must be installed and outlive the resolver, as must `dns` and
  // `database`; either may be null, and then "mx" and "domain" find
  // nothing.
  CountryResolver(const ActiveRules* rules, dns::DnsClient* dns,
                  const CountryDatabase* database);

  // Its ASCII form (domain_ascii.h).
  Status NameToAsk(const std::string& domain, std::string* name) const override;

  using DomainResolver::ResolveCountry;
  std::string ResolveCountry(const std::string& domain, int32_t modeId,
                             ResolveNotes* notes) const override;

  // The chain asking `dns` instead of the resolver's own client; its MX step
  // goes on from `mxProgress` when one is given (dns_lookups.h).
  std::string ResolveCountryWith(dns::DnsClient* dns, const std::string& domain,
                                 int32_t modeId, ResolveNotes* notes,
                                 MxProgress* mxProgress = nullptr) const;

  // Null when there is no DNS client, or the mode asks no DNS question.
  std::unique_ptr<LookAheadSession> StartLookAhead(
      int32_t modeId) const override;

  // When the mode asks DNS: starts the client's probe for servers that
  // answer names that do not exist, without waiting for it.
  void BeginRun(int32_t modeId) const override;
  // NameRewriterMessage of each server the probe found (waits for it).
  std::vector<std::string> RunNotices(int32_t modeId) const override;
  // What the probe BeginRun started found (waits for it); false when the
  // mode asks no DNS, or there is no client.
  bool NameProbe(int32_t modeId, dns::NameProbeResult* probe) const;

  // Whether resolving under `modeId` asks DNS: the mode has an "mx" or
  // "domain" step, and there is a DNS client.
  bool AsksDns(int32_t modeId) const;

  // The name of the first TLD token in table order that ends `domain`
  // (ASCII case ignored).
  bool ResolveByTld(const std::string& domain, std::string* country) const;
  // The same, and the token in `*matched` (when not null).
  bool MatchTld(const std::string& domain, std::string* country,
                std::string* matched) const;

  // The alias's replacement of `country`, or `country` itself. Not chained.
  std::string ApplyAlias(const std::string& country) const;

 private:
  // The mode with `modeId`, else the first; null when there is none.
  const ModeSteps* FindMode(int32_t modeId) const;

  const ActiveRules* rules_;
  dns::DnsClient* dns_;
  const CountryDatabase* database_;
};

// What the user is told of a server that answers names that do not exist:
// "The DNS server ADDR answers names that do not exist (it gave IP for a
// random name): " and what a run does about it.
std::string NameRewriterMessage(const dns::NameRewriter& rewriter);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_COUNTRY_RESOLVER_H_
