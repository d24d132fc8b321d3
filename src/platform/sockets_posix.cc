#include "platform/sockets.h"

namespace velmora::platform {

// POSIX sockets need no start-up.
bool StartSockets() { return true; }

}  // namespace velmora::platform
