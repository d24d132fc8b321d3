// The text form of a DNS server given by the user: "ADDR", "ADDR:PORT",
// "[V6ADDR]" or "[V6ADDR]:PORT" (a bare IPv6 address is accepted too), the
// port 53 when none is given.

#ifndef VELMORA_DNS_DNS_SERVERS_H_
#define VELMORA_DNS_DNS_SERVERS_H_

#include <cstdint>
#include <string>

#include "platform/ip_address.h"

namespace velmora::platform {

struct DnsServerAddress {
  IpAddress address;
  uint16_t port = 53;
};

// Reads `text`. On failure returns false with a message naming the text in
// `*error`.
bool ParseDnsServer(const std::string& text, DnsServerAddress* server,
                    std::string* error);

// "ADDR:PORT" or "[V6ADDR]:PORT", which ParseDnsServer reads back.
std::string FormatDnsServer(const DnsServerAddress& server);

}  // namespace velmora::platform

#endif  // VELMORA_DNS_DNS_SERVERS_H_
