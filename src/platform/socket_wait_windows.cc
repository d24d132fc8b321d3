/*
 * Waits with WSAPoll over an array whose first slot is the wake socket and whose others are the
 * caller's sockets in order. Open starts Winsock and connects a loopback UDP socket to itself,
 * Wake sends a byte through it and Wait empties it. A byte sent before Wait begins stays queued,
 * so it ends that Wait at once.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

#include "platform/socket_wait.h"
#include "platform/sockets.h"

namespace velmora::platform {

// Windows has no eventfd and WSAPoll waits on sockets only: the loop wakes
// on a UDP socket bound to a loopback port, which the waker sends one byte
// to from the socket itself.

SocketWait::~SocketWait() {
  if (wake_ != kNoSocket) closesocket(wake_);
}

Status SocketWait::Open() {
  // Whoever made the DNS client, its sockets need Winsock started.
  if (!StartSockets()) {
    return Status::Error("Windows sockets initialization failed.");
  }
  wake_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (wake_ == INVALID_SOCKET) {
    wake_ = kNoSocket;
    return Status::Error("cannot create the DNS loop's wake socket (error " +
                         std::to_string(WSAGetLastError()) + ")");
  }
  // The port stays zero from the initializer, which lets the system pick a free one.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  u_long nonBlocking = 1;
  // The order matters: bind gets the port, getsockname reads it back into `address`, and connect
  // then aims the socket at itself. Being connected lets Wake call send without an address and
  // keeps out datagrams from other senders. Non-blocking mode is what lets the draining loop in
  // Wait come to an end.
  if (bind(wake_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(wake_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(wake_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      ioctlsocket(wake_, FIONBIO, &nonBlocking) != 0) {
    // Taken before closesocket, which may set an error code of its own.
    const int code = WSAGetLastError();
    closesocket(wake_);
    wake_ = kNoSocket;
    return Status::Error("cannot set up the DNS loop's wake socket (error " +
                         std::to_string(code) + ")");
  }
  return Status::Ok();
}

void SocketWait::Wake() {
  // A full socket buffer still wakes the loop; nothing to do on failure.
  const char byte = 1;
  send(wake_, &byte, 1, 0);
}

Status SocketWait::Wait(const std::vector<Watch>& sockets, int timeoutMs,
                        std::vector<Ready>* ready) {
  ready->clear();
  std::vector<WSAPOLLFD> polled;
  polled.reserve(sockets.size() + 1);
  // Always the first slot, so the results below can tell the wake socket by its index.
  polled.push_back(WSAPOLLFD{wake_, POLLRDNORM, 0});
  for (const Watch& watch : sockets) {
    polled.push_back(WSAPOLLFD{
        watch.socket,
        static_cast<SHORT>(POLLRDNORM | (watch.write ? POLLWRNORM : 0)), 0});
  }
  const int count =
      WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
  if (count == SOCKET_ERROR) {
    return Status::SystemError(
        std::error_code(WSAGetLastError(), std::system_category()),
        "cannot wait on the DNS sockets");
  }
  if (polled[0].revents != 0) {
    char drain[64];
    // Each recv takes one datagram, so several wake-ups need several calls. With the queue empty,
    // recv fails instead of blocking, and the loop stops.
    while (recv(wake_, drain, sizeof drain, 0) > 0) {
    }
  }
  // Starts at 1 to keep the wake socket out of the caller's list.
  for (size_t i = 1; i < polled.size(); ++i) {
    const SHORT events = polled[i].revents;
    if (events == 0) continue;
    // An error or a hang-up is reported as readable, so that the socket's owner looks at it and
    // learns of the failure.
    ready->push_back(Ready{polled[i].fd,
                           (events & (POLLRDNORM | POLLERR | POLLHUP)) != 0,
                           (events & POLLWRNORM) != 0});
  }
  return Status::Ok();
}

bool DatagramReceiveBuffer(SocketHandle socket, int* bytes) {
  int type = 0;
  int size = sizeof type;
  if (getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                 &size) != 0 ||
      type != SOCK_DGRAM) {
    return false;
  }
  // The first call stored its answer's length in `size`, so it is set again.
  size = sizeof *bytes;
  return getsockopt(socket, SOL_SOCKET, SO_RCVBUF,
                    reinterpret_cast<char*>(bytes), &size) == 0;
}

}  // namespace velmora::platform
