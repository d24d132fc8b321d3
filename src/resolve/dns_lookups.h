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
#include "rules/rule_steps.h"

namespace velmora {

struct MxRecord {
  std::string exchange;  // "." for a null MX
  uint16_t preference = 0;
};

// Where a walk over a domain's mail exchangers stands, kept by a caller
// that walks the chain again each time an answer comes in (the
// look-ahead): the exchangers in the order they are tried, once the MX
// answer is at hand, and how many of them gave no country. ResolveByMx goes
// on from there, so the walks over a domain with N exchangers cost N steps
// in all, not N each. A question whose answer is not at hand (its client
// answers kCancelled) ends the walk where it stands, to be taken up again.
struct MxProgress {
  bool listed = false;
  std::vector<MxRecord> exchangers;
  size_t next = 0;
};

// What the DNS resolvers read: the client, the active rules' lookup order
// (the pack's defaults when null) and the database (which may be absent),
// all shared read-only; where the call notes a question DNS never answered
// (may be null); and the MX walk to go on with (null: a walk of its own).
struct DnsLookupContext {
  dns::DnsClient* dns = nullptr;
  const LookupOrder* lookup = nullptr;
  const CountryDatabase* database = nullptr;
  ResolveNotes* notes = nullptr;
  MxProgress* mxProgress = nullptr;
};

// Texts of the addresses of `type` (1 or 28) under `name`, in answer order.
// A question DNS never answered is noted in `notes` (when not null).
std::vector<std::string> QueryAddressRecords(dns::DnsClient* dns,
                                             const std::string& name,
                                             uint16_t type,
                                             ResolveNotes* notes = nullptr);

// The MX records of `domain`, by preference, lowest first, stable.
std::vector<MxRecord> QueryMxRecords(dns::DnsClient* dns,
                                     const std::string& domain,
                                     ResolveNotes* notes = nullptr);

// The country of the first address of `host` that the database knows,
// asking for the address types of the lookup order in turn.
bool ResolveHostCountry(const DnsLookupContext& context,
                        const std::string& host, std::string* country);

// The country of the first mail exchanger of `domain` (in the lookup
// order's MX order) that has one. `*nullMx` is set when an exchanger "." is
// reached first. With the context's MxProgress, from where it stands.
bool ResolveByMx(const DnsLookupContext& context, const std::string& domain,
                 std::string* country, bool* nullMx);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_DNS_LOOKUPS_H_
