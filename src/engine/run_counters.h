// A snapshot of a run's counters, for front ends (progress lines, exit
// status) and tests; plain values.

#ifndef VELMORA_ENGINE_RUN_COUNTERS_H_
#define VELMORA_ENGINE_RUN_COUNTERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

struct RunCounters {
  uint64_t loaded = 0;      // non-empty lines the reader queued
  size_t queued = 0;        // lines waiting in the queue now
  uint64_t checked = 0;     // lines classified and counted
  uint64_t unwritten = 0;   // counted lines whose record could not be written
  // Records the run wrote that another program then removed from their
  // output file (the file deleted, cut short or replaced).
  uint64_t lost = 0;
  bool readFailed = false;  // reading the mail list stopped on an error, or
                            // the list ended before the length it had
                            // when the run opened it
  uint64_t listBytes = 0;   // the list's length when the run opened it
  uint64_t bytesRead = 0;   // bytes of the list whose lines were queued
  // Bytes of the list whose lines workers have taken (dealt with or in
  // hand; a run lets the lines in hand finish, even after a stop).
  uint64_t bytesTaken = 0;
  // Lines left out: longer than kMaxLineBytes (1 MiB); holding a NUL byte
  // (among the lines without an address).
  uint64_t tooLong = 0;
  uint64_t nulLines = 0;
  // Lines sorted by their domain as written: it is not plain ASCII and has
  // no ASCII form (not valid text, a label IDNA refuses).
  uint64_t unconvertedLines = 0;
  // The list's size or last modification changed during the run: lines
  // added after the start were not read. `lastLineLeftOut`: its last line,
  // which no line break ended when the run opened it, was left out.
  bool listChanged = false;
  bool lastLineLeftOut = false;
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
  // The run stopped because one of its threads could not be started.
  bool threadFailed = false;
  // The run stopped because its journal could not be written, and why.
  bool journalFailed = false;
  std::string journalFailure;
};

// The list's bytes done: up to the last line the workers took, or, when
// no line waits, all that was read (blank lines and lines left out after
// the last taken line included). The lines in the workers' hands count as
// done: once the run has ended, these are the bytes sorted.
inline uint64_t BytesDone(const RunCounters& counters) {
  return counters.queued == 0 && counters.bytesRead > counters.bytesTaken
             ? counters.bytesRead
             : counters.bytesTaken;
}

// BytesDone's share of the list, from 0 to 1. An empty list has nothing
// left to do.
inline double ShareDone(const RunCounters& counters) {
  if (counters.listBytes == 0) return 1.0;
  const double share = static_cast<double>(BytesDone(counters)) /
                       static_cast<double>(counters.listBytes);
  return share > 1 ? 1 : share;
}

}  // namespace velmora

#endif  // VELMORA_ENGINE_RUN_COUNTERS_H_
