// The DNS event loop's wait: sleeps until one of the loop's sockets is
// ready, a time-out passes or another thread wakes the loop.
// POSIX systems wait in poll() with an eventfd to wake; Windows waits in
// WSAPoll() with a loopback UDP socket that the waker sends a byte to.

#ifndef VELMORA_PLATFORM_SOCKET_WAIT_H_
#define VELMORA_PLATFORM_SOCKET_WAIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace velmora::platform {

// A socket as the system names it: a file descriptor, or a Winsock SOCKET.
// The DNS loop's c-ares sockets are of this type (checked where c-ares is
// included, src/dns/cares_loop.cc).
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

class SocketWait {
 public:
  struct Watch {
    SocketHandle socket;
    bool write;  // also wait until it can be written
  };
  struct Ready {
    SocketHandle socket;
    bool readable;  // data, an error or a hang-up
    bool writable;
  };

  SocketWait() = default;
  ~SocketWait();
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  // Makes the wake channel.
  Status Open();

  // Ends the current or the next Wait early; from any thread.
  void Wake();

  // Waits at most `timeoutMs` (negative: without limit) and lists the
  // sockets that are ready in `*ready`; a wake-up, or a signal that cut
  // the wait short, leaves it empty. Fails, with the system's reason, when
  // the wait itself failed.
  Status Wait(const std::vector<Watch>& sockets, int timeoutMs,
              std::vector<Ready>* ready);

 private:
  // An eventfd, or the Windows wake socket.
  SocketHandle wake_ = kNoSocket;
};

// The receive buffer the system granted the datagram socket `socket`, in
// the system's own measure (Linux counts its bookkeeping in it too); false
// for a stream socket or when the system cannot tell.
bool DatagramReceiveBuffer(SocketHandle socket, int* bytes);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_SOCKET_WAIT_H_
