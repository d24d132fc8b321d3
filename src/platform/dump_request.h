// The window's test hook: a test that drives the real window asks it for a
// dump of what it shows. On POSIX systems the request is SIGUSR1; on
// Windows, which has no such signal, it is a file named after the dump with
// ".request" appended, which the window removes when it answers.

#ifndef VELMORA_PLATFORM_DUMP_REQUEST_H_
#define VELMORA_PLATFORM_DUMP_REQUEST_H_

#include <string>

namespace velmora::platform {

class DumpRequests {
 public:
  // Listens for requests to write the dump `dumpPath`.
  explicit DumpRequests(std::string dumpPath);

  // True when a request came since the last call; polled by the window.
  bool Take();

 private:
  std::string dumpPath_;
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_DUMP_REQUEST_H_
