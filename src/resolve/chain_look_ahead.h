// The resolver chain's look-ahead: for each domain begun, it walks the
// chain exactly as a worker's ResolveCountry will, over the answers at hand
// (the DNS client's cache and what the walk received), and asks the first
// question that is not at hand without waiting (DnsClient::QueryAhead).
// When that answer comes in, the walk runs the chain again, its MX step
// going on from the exchanger it stopped at (MxProgress), until a pass
// needs nothing more: then the domain is settled. A domain with N
// exchangers thus costs the walk N steps in all, not N per answer. So exactly
// the questions the chain will ask are asked, in its order: the exchangers'
// addresses only once the MX answer names them, the domain's own addresses
// only when the exchangers gave no country, nothing when the TLD decides
// first, nothing for a domain whose answers are cached.
//
// A walk has at most one question outstanding at a time; its passes run on
// the thread that began it and then on the DNS client's threads that deliver
// its answers. Walks keep what they received, so a walk ends even when the
// cache cannot keep an answer (a failure outlives no one, a full cache).

#ifndef VELMORA_RESOLVE_CHAIN_LOOK_AHEAD_H_
#define VELMORA_RESOLVE_CHAIN_LOOK_AHEAD_H_

#include <cstdint>
#include <memory>

#include "dns/dns_client.h"
#include "engine/domain_resolver.h"

namespace velmora {

class CountryResolver;

// A session walking `resolver`'s chain under `modeId` over `dns` (the
// resolver's own client). Both must outlive the session; once the session
// is cancelled or destroyed, walks still ending touch neither.
std::unique_ptr<LookAheadSession> NewChainLookAhead(
    const CountryResolver* resolver, dns::DnsClient* dns, int32_t modeId);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_CHAIN_LOOK_AHEAD_H_
