// LinePace: when a worker's pause after a line ends, under a per-line delay.
//
// The delay sets a worker's pace: one line per delay (50 ms: 20 lines a
// second). Lines are due on a fixed schedule, one delay apart, and the pause
// after a line lasts until the next line is due. The time the line itself
// took and a late wake-up from the last pause are taken out of the pause
// rather than added to the pace, so a worker keeps the designed pace; it is
// never faster, since no line starts before it is due. A worker that fell
// behind by more than a whole delay (a line that took that long, a wait for
// the queue, a pause of the run) starts the schedule afresh instead of
// catching up with a burst of lines.
//
// Plain arithmetic on time points, no clock of its own; one per worker.

#ifndef VELMORA_ENGINE_LINE_PACE_H_
#define VELMORA_ENGINE_LINE_PACE_H_

#include <chrono>

namespace velmora {

class LinePace {
 public:
  using Clock = std::chrono::steady_clock;

  LinePace(Clock::duration delay, Clock::time_point now)
      : delay_(delay), due_(now) {}

  // A line starts at `now`.
  void LineStarted(Clock::time_point now) {
    if (now - due_ > delay_) due_ = now;
  }

  // The worker waited at the pause gate until `now`: a full delay follows.
  void Restart(Clock::time_point now) { due_ = now; }

  // When the pause after the current line ends (the next line is due).
  Clock::time_point PauseEnd() const { return due_ + delay_; }

  // The pause is over: the next line's turn.
  void PauseEnded() { due_ += delay_; }

 private:
  Clock::duration delay_;
  Clock::time_point due_;  // when the current line was due to start
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_LINE_PACE_H_
