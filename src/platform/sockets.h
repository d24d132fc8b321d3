// Start-up of the system's sockets, standing where the Windows Sockets
// start-up would. The window calls it before anything else and ends with a
// message when it fails.

#ifndef VELMORA_PLATFORM_SOCKETS_H_
#define VELMORA_PLATFORM_SOCKETS_H_

namespace velmora::platform {

// Makes sockets usable in this process; false when the system refuses.
bool StartSockets();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_SOCKETS_H_
