// A snapshot of a run's counters, for front ends (progress lines, exit
// status) and tests.

#ifndef VELMORA_ENGINE_RUN_COUNTERS_H_
#define VELMORA_ENGINE_RUN_COUNTERS_H_

#include <cstddef>
#include <cstdint>

namespace velmora {

struct RunCounters {
  uint32_t loaded = 0;      // non-empty lines the reader queued
  size_t queued = 0;        // lines waiting in the queue now
  uint32_t checked = 0;     // lines classified and counted
  uint32_t unwritten = 0;   // counted lines whose record could not be written
  // Records the run wrote that another program then removed from their
  // output file (the file deleted, cut short or replaced).
  uint64_t lost = 0;
  bool readFailed = false;  // reading the mail list stopped on an error, or
                            // the list ended before the length it had
                            // when the run opened it
  // Lines sorted without an answer DNS never gave (after every retry), and
  // their distinct domains; `unansweredDomainsAtLeast`: more domains than
  // counted (the count is capped to bound memory).
  uint64_t unansweredLines = 0;
  uint64_t unansweredDomains = 0;
  bool unansweredDomainsAtLeast = false;
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_RUN_COUNTERS_H_
