/*
 * Waits with poll() over an array whose first slot is the eventfd and whose others are the
 * caller's sockets in order. Open makes the eventfd, Wake adds to its counter and Wait reads it
 * back to zero. The counter keeps its value between calls, so a Wake that comes before Wait ends
 * that Wait at once.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/socket_wait.h"

namespace velmora::platform {

SocketWait::~SocketWait() {
  if (wake_ != kNoSocket) close(wake_);
}

Status SocketWait::Open() {
  // Non-blocking, so that neither Wake on a full counter nor the read in Wait can stall; closed on
  // exec, so that started programs do not inherit it.
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    wake_ = kNoSocket;
    return Status::Error(std::string("cannot create an eventfd: ") +
                         std::strerror(errno));
  }
  return Status::Ok();
}

void SocketWait::Wake() {
  // An eventfd takes writes of eight bytes, hence the fixed width.
  const uint64_t one = 1;
  // A full counter still wakes the loop; nothing to do on failure.
  ssize_t written = write(wake_, &one, sizeof one);
  (void)written;
}

Status SocketWait::Wait(const std::vector<Watch>& sockets, int timeoutMs,
                        std::vector<Ready>* ready) {
  ready->clear();
  std::vector<pollfd> polled;
  polled.reserve(sockets.size() + 1);
  polled.push_back(pollfd{wake_, POLLIN, 0});
  for (const Watch& watch : sockets) {
    polled.push_back(
        pollfd{watch.socket,
               static_cast<short>(POLLIN | (watch.write ? POLLOUT : 0)), 0});
  }
  const int count = poll(polled.data(), polled.size(), timeoutMs);
  if (count < 0) {
    if (errno == EINTR) return Status::Ok();
    return Status::SystemError(std::error_code(errno, std::generic_category()),
                               "cannot wait on the DNS sockets");
  }
  if (polled[0].revents != 0) {
    // One read clears the counter, however many wake-ups were added to it.
    uint64_t value;
    ssize_t got = read(wake_, &value, sizeof value);
    (void)got;
  }
  // Starts at 1 to keep the wake channel out of the caller's list.
  for (size_t i = 1; i < polled.size(); ++i) {
    const short events = polled[i].revents;
    if (events == 0) continue;
    ready->push_back(Ready{polled[i].fd,
                           (events & (POLLIN | POLLERR | POLLHUP)) != 0,
                           (events & POLLOUT) != 0});
  }
  return Status::Ok();
}

bool DatagramReceiveBuffer(SocketHandle socket, int* bytes) {
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
      type != SOCK_DGRAM) {
    return false;
  }
  // The first call stored its answer's length in `size`, so it is set again.
  size = sizeof *bytes;
  return getsockopt(socket, SOL_SOCKET, SO_RCVBUF, bytes, &size) == 0;
}

}  // namespace velmora::platform
