#include <windows.h>

#include "platform/resolver_error.h"

namespace velmora::platform {

// The codes are Winsock's. The header's gai_strerrorA formats the same
// message into one static buffer for every caller; this formats it into the
// caller's own, so that threads never share it.
std::string ResolverErrorText(int code) {
  char text[1024];
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, static_cast<DWORD>(code),
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  return std::string(text, length);
}

}  // namespace velmora::platform
