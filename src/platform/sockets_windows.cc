#include <winsock2.h>

#include "platform/sockets.h"

namespace velmora::platform {

// Winsock 2.2, which every Windows since 98 has; the DNS client's sockets
// need it. Started once per process and left running until it ends.
bool StartSockets() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace velmora::platform
