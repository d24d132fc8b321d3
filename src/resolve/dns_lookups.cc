// The two DNS questions of the resolver chain (the addresses of a host, the
// mail exchangers of a domain) and the two resolvers built on them.

#include "resolve/dns_lookups.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velmora {

std::vector<std::string> QueryAddressRecords(platform::DnsClient* dns,
                                             const std::string& name,
                                             uint16_t type) {
  std::vector<std::string> addresses;
  if (dns == nullptr) return addresses;
  if (type != platform::kDnsTypeA && type != platform::kDnsTypeAaaa) {
    return addresses;
  }
  const platform::DnsAnswer answer = dns->Query(name, type);
  if (answer.status != platform::DnsStatus::kOk) return addresses;
  for (const platform::DnsRecord& record : answer.records) {
    // Records of other types, such as the CNAMEs of an alias chain, are
    // passed over.
    if (record.type != type) continue;
    if (type == platform::kDnsTypeA) {
      if (record.address.size() != sizeof(in_addr)) continue;
      char text[16] = {};
      const auto* b =
          reinterpret_cast<const unsigned char*>(record.address.data());
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
      addresses.emplace_back(text);
    } else {
      if (record.address.size() != sizeof(in6_addr)) continue;
      char text[65] = {};
      if (inet_ntop(AF_INET6, record.address.data(), text, sizeof text) ==
          nullptr) {
        continue;  // an address that cannot be written is dropped
      }
      addresses.emplace_back(text);
    }
  }
  return addresses;
}

std::vector<MxRecord> QueryMxRecords(platform::DnsClient* dns,
                                     const std::string& domain) {
  std::vector<MxRecord> exchangers;
  if (dns == nullptr) return exchangers;
  const platform::DnsAnswer answer = dns->Query(domain, platform::kDnsTypeMx);
  if (answer.status != platform::DnsStatus::kOk) return exchangers;
  for (const platform::DnsRecord& record : answer.records) {
    if (record.type != platform::kDnsTypeMx) continue;
    exchangers.push_back(MxRecord{record.name, record.preference});
  }
  // Equal preferences keep the order of the answer.
  std::stable_sort(exchangers.begin(), exchangers.end(),
                   [](const MxRecord& a, const MxRecord& b) {
                     return a.preference < b.preference;
                   });
  return exchangers;
}

namespace {

// What a context without defaults reads: the rule pack's own defaults.
const RuleDefaults& DefaultsOf(const DnsLookupContext& context) {
  static const RuleDefaults kPackDefaults;
  return context.defaults != nullptr ? *context.defaults : kPackDefaults;
}

}  // namespace

bool ResolveHostCountry(const DnsLookupContext& context,
                        const std::string& host, std::string* country) {
  for (const std::string& token : DefaultsOf(context).address_order) {
    uint16_t type = 0;
    if (token == "A") {
      type = platform::kDnsTypeA;
    } else if (token == "AAAA") {
      type = platform::kDnsTypeAaaa;
    } else {
      continue;
    }
    // Asked afresh for every token: the second family is queried only when
    // the first gave no country.
    for (const std::string& address :
         QueryAddressRecords(context.dns, host, type)) {
      std::string name;
      if (CountryOfAddress(address, context.database, &name)) {
        *country = std::move(name);
        return true;
      }
    }
  }
  return false;
}

bool ResolveByMx(const DnsLookupContext& context, const std::string& domain,
                 std::string* country, bool* nullMx) {
  *nullMx = false;
  std::vector<MxRecord> exchangers = QueryMxRecords(context.dns, domain);
  // The whole list turns round, so equal preferences come in the reverse of
  // their ascending order too.
  if (DefaultsOf(context).mx_preference == "desc") {
    std::reverse(exchangers.begin(), exchangers.end());
  }
  for (const MxRecord& exchanger : exchangers) {
    if (exchanger.exchange == ".") {
      // The domain says it takes no mail (RFC 7505); what that means is the
      // chain's policy.
      *nullMx = true;
      return false;
    }
    if (ResolveHostCountry(context, exchanger.exchange, country)) return true;
  }
  return false;
}

}  // namespace velmora
