// Answer records built by hand, for fake DNS clients that must give an
// exact record order.

#ifndef VELMORA_TESTS_RESOLVE_DNS_RECORDS_H_
#define VELMORA_TESTS_RESOLVE_DNS_RECORDS_H_

#include <cstdint>
#include <string>

#include "dns/dns_client.h"

namespace velmora::testing {

inline dns::DnsRecord Mx(uint16_t preference, const std::string& exchange) {
  dns::DnsRecord record;
  record.type = dns::kDnsTypeMx;
  record.preference = preference;
  record.name = exchange;
  return record;
}

// An A or AAAA record (`type`) holding the raw address `bytes`.
inline dns::DnsRecord Address(uint16_t type, const std::string& bytes) {
  dns::DnsRecord record;
  record.type = type;
  record.address = bytes;
  return record;
}

inline dns::DnsRecord Cname(const std::string& target) {
  dns::DnsRecord record;
  record.type = dns::kDnsTypeCname;
  record.name = target;
  return record;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_RESOLVE_DNS_RECORDS_H_
