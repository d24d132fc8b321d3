// Whether an output stream is an interactive terminal, so that live
// progress (which redraws one line) is shown only where someone watches it.

#ifndef VELMORA_PLATFORM_TERMINAL_H_
#define VELMORA_PLATFORM_TERMINAL_H_

#include <cstdio>

namespace velmora::platform {

// True when `stream` writes to a terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_TERMINAL_H_
