// What a progress line drew on a terminal, from the bytes written to it.

#ifndef VELMORA_TESTS_CLI_DRAWN_LINES_H_
#define VELMORA_TESTS_CLI_DRAWN_LINES_H_

#include <string>
#include <vector>

namespace velmora::testing {

// Every text drawn over one line: what stands between a carriage return
// and the erase to the end of the line ("\x1b[K"), in order.
inline std::vector<std::string> DrawnLines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = screen.find('\r', at)) != std::string::npos) {
    const size_t end = screen.find("\x1b[K", at);
    if (end == std::string::npos) break;
    lines.push_back(screen.substr(at + 1, end - at - 1));
    at = end;
  }
  return lines;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_CLI_DRAWN_LINES_H_
