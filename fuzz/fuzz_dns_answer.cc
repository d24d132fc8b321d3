// libFuzzer target for the DNS answer parser: any byte string must be either
// rejected or read into records that respect their types' shapes, without
// reading outside the message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dns/dns_wire.h"

using velmora::dns::DnsRecord;
using velmora::dns::ParsedDnsAnswer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParsedDnsAnswer parsed;
  if (velmora::dns::ParseDnsAnswer(data, size, &parsed)) {
    for (const DnsRecord& record : parsed.records) {
      switch (record.type) {
        case velmora::dns::kDnsTypeA:
          if (record.address.size() != 4) std::abort();
          break;
        case velmora::dns::kDnsTypeAaaa:
          if (record.address.size() != 16) std::abort();
          break;
        case velmora::dns::kDnsTypeMx:
        case velmora::dns::kDnsTypeCname:
          // A kept name can be asked: no zero byte cuts it short.
          if (record.name.empty() ||
              record.name.size() > velmora::dns::kMaxDnsNameText ||
              record.name.find('\0') != std::string::npos) {
            std::abort();
          }
          break;
        default:
          std::abort();  // no other type is kept
      }
    }
  }
  // Names anywhere in the message, as a pointer may lead there.
  for (size_t offset = 0; offset < size && offset < 64; ++offset) {
    size_t at = offset;
    std::string name;
    if (velmora::dns::ReadDnsName(data, size, &at, &name) &&
        (at <= offset || at > size || name.empty())) {
      std::abort();
    }
  }
  return 0;
}
