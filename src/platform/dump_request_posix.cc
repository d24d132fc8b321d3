#include <csignal>

#include "platform/dump_request.h"

namespace velmora::platform {

namespace {

// A signal handler can reach nothing else.
volatile std::sig_atomic_t requested = 0;

extern "C" void OnDumpSignal(int) { requested = 1; }

}  // namespace

DumpRequests::DumpRequests(std::string dumpPath)
    : dumpPath_(std::move(dumpPath)) {
  std::signal(SIGUSR1, OnDumpSignal);
}

bool DumpRequests::Take() {
  if (!requested) return false;
  requested = 0;
  return true;
}

}  // namespace velmora::platform
