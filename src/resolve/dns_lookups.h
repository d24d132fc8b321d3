// The two DNS questions of the resolver chain and the two resolvers built on
// them: the country of a host (its first address the database knows) and
// the country of a domain's mail exchangers, with null MX detection.
// None of them fails: every failure shows as an empty list or not found.

#ifndef VELMORA_RESOLVE_DNS_LOOKUPS_H_
#define VELMORA_RESOLVE_DNS_LOOKUPS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dns/dns_client.h"
#include "engine/domain_resolver.h"
#include "resolve/country_database.h"
#include "rules/rule_pack.h"

namespace velmora {

struct MxRecord {
  std::string exchange;  // "." for a null MX
  uint16_t preference = 0;
};

// What the DNS resolvers read: the client, the rule pack's defaults and the
// database (which may be absent), all shared read-only; and where the call
// notes a question DNS never answered (may be null).
struct DnsLookupContext {
  platform::DnsClient* dns = nullptr;
  const RuleDefaults* defaults = nullptr;
  const CountryDatabase* database = nullptr;
  ResolveNotes* notes = nullptr;
};

// Texts of the addresses of `type` (1 or 28) under `name`, in answer order.
// A question DNS never answered is noted in `notes` (when not null).
std::vector<std::string> QueryAddressRecords(platform::DnsClient* dns,
                                             const std::string& name,
                                             uint16_t type,
                                             ResolveNotes* notes = nullptr);

// The MX records of `domain`, by preference, lowest first, stable.
std::vector<MxRecord> QueryMxRecords(platform::DnsClient* dns,
                                     const std::string& domain,
                                     ResolveNotes* notes = nullptr);

// The country of the first address of `host` that the database knows,
// asking for the types of address_order in turn.
bool ResolveHostCountry(const DnsLookupContext& context,
                        const std::string& host, std::string* country);

// The country of the first mail exchanger of `domain` (in mx_preference
// order) that has one. `*nullMx` is set when an exchanger "." is reached
// first.
bool ResolveByMx(const DnsLookupContext& context, const std::string& domain,
                 std::string* country, bool* nullMx);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_DNS_LOOKUPS_H_
