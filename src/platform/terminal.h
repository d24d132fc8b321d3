// The command line's standard streams: whether one is an interactive
// terminal, so that live progress (which redraws one line) is shown only
// where someone watches it, how wide it is, so that the line never wraps,
// and how lines end.

#ifndef VELMORA_PLATFORM_TERMINAL_H_
#define VELMORA_PLATFORM_TERMINAL_H_

#include <cstdio>

namespace velmora::platform {

// True when `stream` writes to a terminal.
bool IsTerminal(std::FILE* stream);

// The number of columns of the terminal `stream` writes to, as it is now
// (the user may resize it at any time); 0 when it cannot be told.
int TerminalColumns(std::FILE* stream);

// Makes standard output and standard error end lines with a bare line feed
// on every system (the Windows C runtime would write CR LF), so that
// scripts read the same bytes from the command line everywhere.
void UseLineFeedOutput();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_TERMINAL_H_
