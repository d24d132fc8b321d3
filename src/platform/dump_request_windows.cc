/*
 * Deleting the request file both detects and consumes a request; a failed delete reads as none.
 */
#include <windows.h>

#include "platform/dump_request.h"

namespace velmora::platform {

DumpRequests::DumpRequests(std::string dumpPath)
    : dumpPath_(std::move(dumpPath)) {}

bool DumpRequests::Take() {
  return DeleteFileA((dumpPath_ + ".request").c_str()) != 0;
}

}  // namespace velmora::platform
