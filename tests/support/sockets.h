// Socket helpers of the test support: loopback addresses for the servers
// and relays it runs on 127.0.0.1, and a Unix socket bound in the file
// system for tests of paths that are no regular file.

#ifndef VELMORA_TESTS_SUPPORT_SOCKETS_H_
#define VELMORA_TESTS_SUPPORT_SOCKETS_H_

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace velmora::testing {

// 127.0.0.1:`port`.
sockaddr_in Loopback(uint16_t port);

// The local port an IPv4 socket is bound to, or 0.
uint16_t LocalPort(int fd);

// A Unix stream socket bound at `path`, or -1. The caller closes it.
int BindUnixSocket(const std::string& path);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SOCKETS_H_
