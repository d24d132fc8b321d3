#include "platform/terminal.h"

#include <unistd.h>

namespace velmora::platform {

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

// Lines end with a line feed here anyway.
void UseLineFeedOutput() {}

}  // namespace velmora::platform
