// Linked into every test program of the Windows build: sockets are started
// before any test, as both programs start them first thing.

#include "platform/sockets.h"

namespace {

const bool started = velmora::platform::StartSockets();

}  // namespace
