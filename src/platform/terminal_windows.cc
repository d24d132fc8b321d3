#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/terminal.h"

namespace velmora::platform {

// _isatty also says yes for NUL and the serial ports (any character
// device): only a console takes console modes.
bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = _fileno(stream);
  if (fd < 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  const HANDLE handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  // The window's width, not the buffer's, which may be far wider.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void UseLineFeedOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace velmora::platform
