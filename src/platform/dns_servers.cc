/*
 * Turns the text of a DNS server into family, raw address bytes and port, and back into text.
 * Parse tries the bracketed form first, then the whole text as IPv6, and last IPv4 with an
 * optional port; ParseDnsServer adds the message on failure. Port 53 stands when the text names
 * none.
 */
#include "platform/dns_servers.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/ip_address.h"

namespace velmora::platform {

namespace {

bool ParsePort(const std::string& text, uint16_t* port) {
  // Five digits at most keep the value below 100000, so it cannot overflow before the range check.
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

bool ParseAddress(int family, const std::string& text, std::string* bytes) {
  unsigned char buffer[sizeof(in6_addr)];
  if (text.empty() || inet_pton(family, text.c_str(), buffer) != 1) {
    return false;
  }
  bytes->assign(reinterpret_cast<const char*>(buffer),
                family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr));
  return true;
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
    server->family = AF_INET6;
    // For "[::1]:5353" the bracket closes at 4: the address is the 3 characters from 1, and the
    // rest is ":5353".
    return ParseAddress(AF_INET6, text.substr(1, close - 1), &server->address);
  }
  // Comes before the search for a colon, which would cut "::1" at its first one and read the rest
  // as a port.
  if (ParseAddress(AF_INET6, text, &server->address)) {
    server->family = AF_INET6;
    return true;
  }
  const size_t colon = text.find(':');
  if (colon != std::string::npos &&
      !ParsePort(text.substr(colon + 1), &server->port)) {
    return false;
  }
  server->family = AF_INET;
  return ParseAddress(AF_INET, text.substr(0, colon), &server->address);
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
  IpAddress address;
  address.version = server.family == AF_INET6 ? 6 : 4;
  std::memcpy(address.bytes, server.address.data(),
              std::min(server.address.size(), sizeof address.bytes));
  const std::string text = FormatIpAddress(address);
  const std::string port = ":" + std::to_string(server.port);
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  return address.version == 6 ? "[" + text + "]" + port : text + port;
}

}  // namespace velmora::platform
