// The live progress line of a sort: how much of the list is done, the time
// left, the lines sorted and the pace, cut to the terminal's width.
//
// ProgressMeter keeps the counters sampled over the last few seconds, so
// the pace and the time left follow what the run does now (a slow start
// while DNS answers come in, a faster middle) rather than its average.

#ifndef VELMORA_CLI_PROGRESS_LINE_H_
#define VELMORA_CLI_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "engine/run_counters.h"

namespace velmora::cli {

// What the line shows.
struct ProgressFigures {
  double shareDone = 0;  // 0 to 1
  uint64_t sorted = 0;   // lines counted
  double linesPerSecond = 0;
  std::optional<double> secondsLeft;  // none until a pace is known
};

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // How far back the pace is taken from.
  static constexpr std::chrono::seconds kWindow{10};

  void Add(Clock::time_point when, const RunCounters& counters);
  ProgressFigures Figures() const;

 private:
  struct Sample {
    Clock::time_point when;
    double share;
    uint64_t sorted;
  };
  std::deque<Sample> samples_;
};

// The line for `figures`, at most `columns` - 1 characters so that the
// cursor never reaches the last column (where some terminals wrap). Fields
// that do not fit are left out from the end; the first is cut if it must
// be. `columns` 0 (unknown) is taken as 80.
std::string ProgressLine(const ProgressFigures& figures, int columns);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_PROGRESS_LINE_H_
