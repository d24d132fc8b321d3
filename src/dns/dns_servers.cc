/*
 * Reads a DNS server's text into an address and port, and writes it back. ParseDnsServer leaves
 * the reading to Parse, which tries brackets, then bare IPv6, then IPv4, and itself only words the
 * error. After a failure `*server` may be partly changed, as the port is set first.
 */
#include "dns/dns_servers.h"

#include "platform/ip_address.h"

namespace velmora::platform {

namespace {

bool ParsePort(const std::string& text, uint16_t* port) {
  // Five digits at most keep the value below 100000, so it cannot overflow; "00053" still reads as
  // 53.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ParseAddress(int version, const std::string& text, IpAddress* address) {
  return ParseIpAddress(text, address) && address->version == version;
}

bool Parse(const std::string& text, DnsServerAddress* server) {
  server->port = 53;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() &&
        (rest[0] != ':' || !ParsePort(rest.substr(1), &server->port))) {
      return false;
    }
    return ParseAddress(6, text.substr(1, close - 1), &server->address);
  }
  // Tried before looking for a port, since the colons of "::1" are its own: split at the first,
  // ":1" would fail as a port.
  if (ParseAddress(6, text, &server->address)) return true;
  const size_t colon = text.find(':');
  if (colon != std::string::npos &&
      !ParsePort(text.substr(colon + 1), &server->port)) {
    return false;
  }
  // Without a colon, npos makes substr take the whole text.
  return ParseAddress(4, text.substr(0, colon), &server->address);
}

}  // namespace

bool ParseDnsServer(const std::string& text, DnsServerAddress* server,
                    std::string* error) {
  if (Parse(text, server)) return true;
  *error = "invalid DNS server \"" + text +
           "\": expected ADDR, ADDR:PORT, [IPV6ADDR] or [IPV6ADDR]:PORT "
           "with a numeric address and a port from 1 to 65535";
  return false;
}

std::string FormatDnsServer(const DnsServerAddress& server) {
  const std::string text = FormatIpAddress(server.address);
  const std::string port = ":" + std::to_string(server.port);
  return server.address.version == 6 ? "[" + text + "]" + port : text + port;
}

}  // namespace velmora::platform
