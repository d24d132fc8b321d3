// Answer records built by hand, for fake DNS clients that must give an
// exact record order.

#ifndef VELMORA_TESTS_RESOLVE_DNS_RECORDS_H_
#define VELMORA_TESTS_RESOLVE_DNS_RECORDS_H_

#include <cstdint>
#include <string>

#include "dns/dns_client.h"

namespace velmora::testing {

inline platform::DnsRecord Mx(uint16_t preference,
                              const std::string& exchange) {
  platform::DnsRecord record;
  record.type = platform::kDnsTypeMx;
  record.preference = preference;
  record.name = exchange;
  return record;
}

// An A or AAAA record (`type`) holding the raw address `bytes`.
inline platform::DnsRecord Address(uint16_t type, const std::string& bytes) {
  platform::DnsRecord record;
  record.type = type;
  record.address = bytes;
  return record;
}

inline platform::DnsRecord Cname(const std::string& target) {
  platform::DnsRecord record;
  record.type = platform::kDnsTypeCname;
  record.name = target;
  return record;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_RESOLVE_DNS_RECORDS_H_
