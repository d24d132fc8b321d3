// IP addresses between their text and their bytes, standing where the
// system's inet_pton and inet_ntop would.

#ifndef VELMORA_PLATFORM_IP_ADDRESS_H_
#define VELMORA_PLATFORM_IP_ADDRESS_H_

#include <cstdint>
#include <string>

namespace velmora::platform {

struct IpAddress {
  int version = 0;  // 4 or 6
  // Network order: 4 bytes for version 4, 16 for version 6.
  uint8_t bytes[16] = {};
};

// Reads a numeric IPv4 address in dotted decimal ("192.0.2.1", exactly four
// decimal parts) or an IPv6 address in RFC 4291 text form ("2001:db8::1",
// "::ffff:192.0.2.1"), nothing else: no names, no zone, no blanks.
bool ParseIpAddress(const std::string& text, IpAddress* address);

// The system's text form (dotted decimal; IPv6 with a run of zero groups
// shortened to "::"), which ParseIpAddress reads back to the same bytes.
// Systems differ in details (which IPv6 forms show an embedded IPv4
// address), so the text is for reading back, not for comparing. Empty for
// an address of no known version.
std::string FormatIpAddress(const IpAddress& address);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_IP_ADDRESS_H_
