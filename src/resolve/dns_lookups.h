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

// What a question came to, for the explanation.
enum class AnswerKind {
  kRecords,    // records of the type asked
  kNoRecords,  // an answer without such records
  kNoSuchName,
  // NXDOMAIN in place of the addresses a server gives for names that do
  // not exist (dns::DnsAnswer::rewritten)
  kRewritten,
  kNoAnswer,  // none, after every retry, or none that could be read
};

// Texts of the addresses of `type` (1 or 28) under `name`, in answer order.
// A question DNS never answered is noted in `notes` (when not null), what
// the question came to in `kind` (when not null).
std::vector<std::string> QueryAddressRecords(dns::DnsClient* dns,
                                             const std::string& name,
                                             uint16_t type,
                                             ResolveNotes* notes = nullptr,
                                             AnswerKind* kind = nullptr);

// The MX records of `domain`, by preference, lowest first, stable.
std::vector<MxRecord> QueryMxRecords(dns::DnsClient* dns,
                                     const std::string& domain,
                                     ResolveNotes* notes = nullptr,
                                     AnswerKind* kind = nullptr);

// The country of the first address of `host` that the database knows,
// asking for the address types of the lookup order in turn. `why`, when
// not null, learns the address that gave the country, or why none did:
// "no such domain", "no address", "no answer", "192.0.2.77 not in the
// database" or "only addresses the server gives for names that do not
// exist".
bool ResolveHostCountry(const DnsLookupContext& context,
                        const std::string& host, std::string* country,
                        std::string* why = nullptr);

// The country of the first mail exchanger of `domain` (in the lookup
// order's MX order) that has one. `*nullMx` is set when an exchanger "." is
// reached first. With the context's MxProgress, from where it stands.
// `why`, when not null, learns the exchanger and the address that gave the
// country ("mx1.example.de 192.0.2.10"), or why none did: "no such
// domain", "no MX", "no answer", or each exchanger tried with why it gave
// none ("mx1.example.de no address") and "null MX" when one was reached,
// joined by ", ".
bool ResolveByMx(const DnsLookupContext& context, const std::string& domain,
                 std::string* country, bool* nullMx,
                 std::string* why = nullptr);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_DNS_LOOKUPS_H_
