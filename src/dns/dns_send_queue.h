// DnsSendQueue: which questions of one event loop go on the wire, and when.
//
// Questions wait here until they may be sent: at most the window on the
// wire at once; at most `ratePerSecond` sent a second, and without a cap
// still no faster than a pace of 20,000 a second in bursts of 32, which a
// server's receive buffer holds; questions a caller waits for (urgent)
// before questions asked ahead of need; a question asked again only once
// its back-off has passed. The loop takes what is ready, sends it, and
// reports each answer back, which frees its place in the window.
//
// The window adapts to the server, up to `window`:
// - it starts at 16 and grows by one with every answer that came without a
//   time-out (doubling each round trip); once a round trip is known it is
//   at least what the pace sends in one;
// - it never holds more than the pace sends in two of the quickest round
//   trips seen: more would only queue at the server, whose queue ends in a
//   receive buffer that drops what does not fit. A server on the same
//   machine (a tenth of a millisecond away) gets a few dozen questions at
//   once, one 100 ms away the whole window;
// - when more than a tenth of a window's worth of answers time out (a burst
//   overflowed the server; a packet lost now and then is not that, and is
//   asked again anyway) it halves, and from then on grows by one a round
//   trip only.
//
// Plain bookkeeping over time points handed in: no clock, no lock, no
// thread of its own; the loop that owns it guards it.

#ifndef VELMORA_DNS_DNS_SEND_QUEUE_H_
#define VELMORA_DNS_DNS_SEND_QUEUE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::dns {

class DnsSendQueue {
 public:
  using Clock = std::chrono::steady_clock;
  // Called once per question with the c-ares status and, when a message
  // arrived, its bytes (valid only during the call) and the server that
  // sent it (its index in the loop's servers; -1 when none did).
  using Callback = std::function<void(int status, const unsigned char* bytes,
                                      int length, int server)>;

  struct Question {
    std::string name;
    uint16_t type = 0;
    bool ahead = false;  // asked ahead of need: sent after urgent ones
    Callback callback;
    // The one server to ask (its index), or -1 for all in turn.
    int server = -1;
  };

  // `window` at least 1; `ratePerSecond` 0 for no cap.
  DnsSendQueue(size_t window, double ratePerSecond, Clock::time_point now);

  // Queues `question`, to be sent as soon as the window and the rate allow.
  void Push(Question question);
  // Queues `question`, to be sent no earlier than `due` (a back-off).
  void PushLater(Question question, Clock::time_point due);

  // Moves the questions that may go on the wire at `now` into `*ready`, in
  // the order to send them, and counts them as on the wire.
  void TakeReady(Clock::time_point now, std::vector<Question>* ready);

  // A question taken by TakeReady got its answer (or gave up); `timedOut`:
  // one of its tries timed out; else `roundTrip` is how long it took.
  void Answered(bool timedOut, Clock::duration roundTrip);

  // Takes out every look-ahead question still waiting (not yet sent); the
  // loop ends them with the withdrawn status.
  void WithdrawAhead(std::vector<Question>* withdrawn);

  // When TakeReady next has something to give, if questions wait: now when
  // they may go at once, else the end of a back-off or the next free slot
  // of the rate cap. Nothing when none waits or the window is full (an
  // answer frees it).
  std::optional<Clock::time_point> NextReady(Clock::time_point now) const;

  // Takes out every question, for the loop's shutdown.
  void TakeAll(std::vector<Question>* all);

  size_t onWire() const { return onWire_; }
  size_t waiting() const {
    return urgent_.size() + ahead_.size() + deferred_.size();
  }
  // The window now, and its upper bound.
  size_t window() const { return window_; }
  size_t limit() const { return limit_; }
  // Narrows the bound (never below 1): the sockets hold fewer answers than
  // it allows.
  void LimitWindow(size_t limit);

  struct Deferred {
    Clock::time_point due;
    Question question;
  };

 private:
  void RefillTokens(Clock::time_point now);
  void MoveDueDeferred(Clock::time_point now);

  size_t limit_;
  size_t window_;
  size_t threshold_;     // where doubling gives way to growing by one
  size_t grown_ = 0;     // answers towards the next growth by one
  size_t sinceCut_ = 0;  // answers since the window was last judged
  size_t timeouts_ = 0;  // of them, those that timed out
  Clock::duration quickest_ = Clock::duration::max();  // round trip
  double rate_;
  double burst_;
  double tokens_;
  Clock::time_point refilled_;
  size_t onWire_ = 0;
  std::deque<Question> urgent_;
  std::deque<Question> ahead_;
  std::vector<Deferred> deferred_;  // a heap, earliest due on top
};

}  // namespace velmora::dns

#endif  // VELMORA_DNS_DNS_SEND_QUEUE_H_
