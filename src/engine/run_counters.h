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
  uint64_t listBytes = 0;   // the list's length when the run opened it
  uint64_t bytesRead = 0;   // bytes of the list whose lines were queued
  // Lines sorted without an answer DNS never gave (after every retry), and
  // their distinct domains; `unansweredDomainsAtLeast`: more domains than
  // counted (the count is capped to bound memory).
  uint64_t unansweredLines = 0;
  uint64_t unansweredDomains = 0;
  bool unansweredDomainsAtLeast = false;
  // A resumed run: the lines its earlier parts settled (written, or
  // without an address), counted in `loaded`, and of them those written,
  // counted in `checked`.
  bool resumed = false;
  uint64_t earlierLines = 0;
  uint64_t earlierWritten = 0;
  // The run stopped because the disk was full.
  bool diskFull = false;
};

// The share of the list done, from 0 to 1: the part of it read, less the
// lines of that part still waiting in the queue (each line counted as the
// average size of the lines read). The lines in the workers' hands count
// as done. An empty list has nothing left to do.
inline double ShareDone(const RunCounters& counters) {
  if (counters.listBytes == 0) return 1.0;
  double share = static_cast<double>(counters.bytesRead) /
                 static_cast<double>(counters.listBytes);
  if (counters.loaded > 0) {
    const double waiting =
        static_cast<double>(counters.queued) / counters.loaded;
    share *= 1.0 - waiting;
  }
  return share < 0 ? 0 : share > 1 ? 1 : share;
}

}  // namespace velmora

#endif  // VELMORA_ENGINE_RUN_COUNTERS_H_
