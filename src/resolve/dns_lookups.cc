// The two DNS questions of the resolver chain: the addresses of a host and
// the mail exchangers of a domain.

#include "resolve/dns_lookups.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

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

}  // namespace velmora
