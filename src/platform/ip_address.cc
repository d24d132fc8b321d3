/*
 * Turns address text into network-order bytes and back through inet_pton and inet_ntop, with the
 * version field telling the formatter which family the bytes belong to.
 */
#include "platform/ip_address.h"

// The same conversions on both systems (Winsock's need no started Winsock).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace velmora::platform {

bool ParseIpAddress(const std::string& text, IpAddress* address) {
  // A match here fills only the first four bytes; the other twelve keep what the caller had in
  // them.
  if (inet_pton(AF_INET, text.c_str(), address->bytes) == 1) {
    address->version = 4;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), address->bytes) == 1) {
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
  // The family test comes first, so an unknown version never reaches inet_ntop.
  if (family < 0 || inet_ntop(family, address.bytes, text, sizeof text) == nullptr) {
    return std::string();
  }
  return text;
}

}  // namespace velmora::platform
