/*
 * Converts addresses through Winsock's InetPtonA and InetNtopA, trying IPv4 before IPv6 and
 * recording in version which one matched, since formatting picks its family from that field.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/ip_address.h"

namespace velmora::platform {

// The Winsock conversions need no started Winsock.
bool ParseIpAddress(const std::string& text, IpAddress* address) {
  if (InetPtonA(AF_INET, text.c_str(), address->bytes) == 1) {
    address->version = 4;
    return true;
  }
  if (InetPtonA(AF_INET6, text.c_str(), address->bytes) == 1) {
    address->version = 6;
    return true;
  }
  return false;
}

std::string FormatIpAddress(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const int family = address.version == 4   ? AF_INET
                     : address.version == 6 ? AF_INET6
                                            : -1;
  IpAddress copy = address;  // InetNtopA takes a non-const pointer
  if (family < 0 || InetNtopA(family, copy.bytes, text, sizeof text) == nullptr) {
    return std::string();
  }
  return text;
}

}  // namespace velmora::platform
