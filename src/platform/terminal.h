// Whether an output stream is an interactive terminal, and how wide it is,
// so that live progress (which redraws one line) is shown only where
// someone watches it and never wraps.

#ifndef VELMORA_PLATFORM_TERMINAL_H_
#define VELMORA_PLATFORM_TERMINAL_H_

#include <cstdio>

namespace velmora::platform {

// True when `stream` writes to a terminal.
bool IsTerminal(std::FILE* stream);

// The number of columns of the terminal `stream` writes to, as it is now
// (the user may resize it at any time); 0 when it cannot be told.
int TerminalColumns(std::FILE* stream);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_TERMINAL_H_
