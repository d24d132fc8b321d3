/*
 * Opens a pseudo-terminal pair and collects what is written to its slave side. The constructor
 * stops at the first opening step that fails, leaving slave_ at -1 so that ok() is false. Call
 * CloseSlave before ReadAll: while this object's own slave copy is open, the read on the master
 * never sees the end and blocks.
 */
#include "support/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace velmora::testing {

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name == nullptr) return;
  slaveName_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return;
  // Bytes as written: no CR added before each LF.
  struct termios mode;
  if (tcgetattr(slave_, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
  }
}

Pty::~Pty() {
  CloseSlave();
  if (master_ >= 0) close(master_);
}

bool Pty::SetColumns(int columns, int rows) {
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  return ioctl(master_, TIOCSWINSZ, &size) == 0;
}

void Pty::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  // Marks it closed, so the destructor's call does not close the number again.
  slave_ = -1;
}

std::string Pty::ReadAll() {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Linux reports EIO once the last slave copy is closed.
      return out;
    }
  }
}

}  // namespace velmora::testing
