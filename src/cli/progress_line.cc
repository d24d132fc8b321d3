/*
 * Turns timed counter samples into a pace and a time left, and formats such figures as one line of
 * text. Samples go in at the back and are dropped from the front as they age, and both rates are
 * measured between the two ends of the queue, so samples must be added in time order. The
 * formatting keeps no state and works from whatever figures it is given.
 */
#include "cli/progress_line.h"

#include <cstdio>
#include <vector>

#include "cli/figures.h"

namespace velmora::cli {

namespace {

constexpr int kDefaultColumns = 80;
constexpr char kSeparator[] = ", ";

}  // namespace

void ProgressMeter::Add(Clock::time_point when, const RunCounters& counters) {
  samples_.push_back(Sample{when, ShareDone(counters), counters.checked});
  // Keep one sample at or beyond the window's start, to measure from.
  while (samples_.size() > 2 && when - samples_[1].when >= kWindow) {
    // With samples at 0, 4, 9 and 12 s, adding one at 15 s drops only the first: 15 - 4 reaches
    // the window, 15 - 9 does not. The pace then spans 11 s.
    samples_.pop_front();
  }
}

ProgressFigures ProgressMeter::Figures() const {
  ProgressFigures figures;
  if (samples_.empty()) return figures;
  const Sample& last = samples_.back();
  figures.shareDone = last.share;
  figures.sorted = last.sorted;
  const Sample& first = samples_.front();
  const double seconds =
      std::chrono::duration<double>(last.when - first.when).count();
  // Less than a second says little about the pace.
  if (seconds < 1.0) return figures;
  figures.linesPerSecond = (last.sorted - first.sorted) / seconds;
  const double sharePerSecond = (last.share - first.share) / seconds;
  if (last.share >= 1.0) {
    figures.secondsLeft = 0.0;
  } else if (sharePerSecond > 0) {
    // At a share of 0.25 growing by 0.005 a second, 0.75 / 0.005 gives 150 s.
    figures.secondsLeft = (1.0 - last.share) / sharePerSecond;
  }
  return figures;
}

std::string ProgressLine(const ProgressFigures& figures, int columns) {
  if (columns <= 0) columns = kDefaultColumns;
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;

  char share[32];
  std::snprintf(share, sizeof share, "%.1f%% done",
                PercentDone(figures.shareDone));
  // Most wanted first: narrow terminals keep how far and how long.
  const std::vector<std::string> fields = {
      share,
      (figures.secondsLeft ? Clock(*figures.secondsLeft) : "-:--:--") + " left",
      Counted(figures.sorted, "line", "lines") + " sorted",
      GroupDigits(static_cast<uint64_t>(figures.linesPerSecond + 0.5)) +
          " lines/s",
  };
  std::string line = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) {
    if (line.size() + sizeof kSeparator - 1 + fields[i].size() > room) break;
    line += kSeparator + fields[i];
  }
  if (line.size() > room) line.resize(room);
  return line;
}

}  // namespace velmora::cli
