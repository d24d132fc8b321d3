// The DNS event loop's wait: sleeps until one of the c-ares channel's
// sockets is ready, a time-out passes or another thread wakes the loop.
// POSIX systems wait in poll() with an eventfd to wake; Windows waits in
// WSAPoll() with a loopback UDP socket that the waker sends a byte to.

#ifndef VELMORA_PLATFORM_SOCKET_WAIT_H_
#define VELMORA_PLATFORM_SOCKET_WAIT_H_

#include <ares.h>

#include <string>
#include <vector>

namespace velmora::platform {

class SocketWait {
 public:
  struct Watch {
    ares_socket_t socket;
    bool write;  // also wait until it can be written
  };
  struct Ready {
    ares_socket_t socket;
    bool readable;  // data, an error or a hang-up
    bool writable;
  };

  SocketWait() = default;
  ~SocketWait();
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  // Makes the wake channel. False with a message on failure.
  bool Open(std::string* error);

  // Ends the current or the next Wait early; from any thread.
  void Wake();

  // Waits at most `timeoutMs` (negative: without limit) and lists the
  // sockets that are ready in `*ready`; a wake-up leaves it empty. False
  // when the wait itself failed.
  bool Wait(const std::vector<Watch>& sockets, int timeoutMs,
            std::vector<Ready>* ready);

 private:
  // An eventfd, or the Windows wake socket.
  ares_socket_t wake_ = ARES_SOCKET_BAD;
};

// The receive buffer the system granted the datagram socket `socket`, in
// the system's own measure (Linux counts its bookkeeping in it too); false
// for a stream socket or when the system cannot tell.
bool DatagramReceiveBuffer(ares_socket_t socket, int* bytes);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_SOCKET_WAIT_H_
