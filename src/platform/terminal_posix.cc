#include "platform/terminal.h"

#include <unistd.h>

namespace velmora::platform {

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace velmora::platform
