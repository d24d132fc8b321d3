// The resolver chain: runs a mode's resolvers ("mx", "domain", "tld") in
// order until one finds a country, applies the null MX policy, then the
// aliases. It keeps no state between calls and takes no lock.

#ifndef VELMORA_RESOLVE_COUNTRY_RESOLVER_H_
#define VELMORA_RESOLVE_COUNTRY_RESOLVER_H_

#include <cstdint>
#include <string>

#include "platform/dns_client.h"
#include "resolve/country_database.h"
#include "resolve/domain_resolver.h"
#include "rules/rule_tables.h"

namespace velmora {

class CountryResolver : public DomainResolver {
 public:
  // `rules` must be installed and outlive the resolver, as must `dns` and
  // `database`; either may be null, and then "mx" and "domain" find
  // nothing.
  CountryResolver(const ActiveRules* rules, platform::DnsClient* dns,
                  const CountryDatabase* database);

  std::string ResolveCountry(const std::string& domain,
                             int32_t modeId) const override;

  // The name of the first TLD token in table order that ends `domain`
  // (ASCII case ignored).
  bool ResolveByTld(const std::string& domain, std::string* country) const;

  // The alias's replacement of `country`, or `country` itself. Not chained.
  std::string ApplyAlias(const std::string& country) const;

 private:
  const ActiveRules* rules_;
  platform::DnsClient* dns_;
  const CountryDatabase* database_;
};

}  // namespace velmora

#endif  // VELMORA_RESOLVE_COUNTRY_RESOLVER_H_
