/*
 * Asks the system about the descriptor behind a stream, answering false or 0 when the stream is
 * null or has no descriptor.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::platform {

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

int TerminalColumns(std::FILE* stream) {
  if (stream == nullptr) return 0;
  const int fd = ::fileno(stream);
  struct winsize size = {};
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  // A terminal that does not know its size reports 0 columns, which callers already take as
  // unknown.
  return size.ws_col;
}

// Lines end with a line feed here anyway.
void UseLineFeedOutput() {}

}  // namespace velmora::platform
