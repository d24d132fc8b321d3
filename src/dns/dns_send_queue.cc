#include "dns/dns_send_queue.h"

#include <algorithm>
#include <utility>

namespace velmora::platform {

namespace {

// The rate cap lets a short burst through (a twentieth of a second's worth)
// rather than spacing every question exactly.
constexpr double kBurstSeconds = 0.05;
// Without a cap, questions are still paced: a server's receive buffer holds
// about a hundred questions, and a burst of hundreds (a window's worth let
// out by a burst of answers) overflows it before the server reads any.
// 20,000 a second in bursts of 32 is far more than any server allows one
// client, and a burst that any buffer holds.
constexpr double kPaceRate = 20000;
constexpr double kPaceBurst = 32;
// Where the window starts, and the least it halves to.
constexpr size_t kFirstWindow = 16;
constexpr size_t kLeastWindow = 8;
// Time-outs among a window's worth of answers that mean an overflow: more
// than a tenth of them, and at least this many.
constexpr size_t kOverflowTimeouts = 2;

// Heap order of back-offs: the earliest due on top.
bool Later(const DnsSendQueue::Deferred& a, const DnsSendQueue::Deferred& b) {
  return a.due > b.due;
}

}  // namespace

DnsSendQueue::DnsSendQueue(size_t window, double ratePerSecond,
                           Clock::time_point now)
    : limit_(std::max<size_t>(1, window)),
      window_(std::min(limit_, kFirstWindow)),
      threshold_(limit_),
      rate_(ratePerSecond > 0 ? std::min(ratePerSecond, kPaceRate) : kPaceRate),
      burst_(ratePerSecond > 0
                 ? std::min(kPaceBurst, std::max(1.0, rate_ * kBurstSeconds))
                 : kPaceBurst),
      tokens_(burst_),
      refilled_(now) {}

void DnsSendQueue::LimitWindow(size_t limit) {
  limit_ = std::max<size_t>(1, std::min(limit_, limit));
  window_ = std::min(window_, limit_);
}

void DnsSendQueue::Push(Question question) {
  (question.ahead ? ahead_ : urgent_).push_back(std::move(question));
}

void DnsSendQueue::PushLater(Question question, Clock::time_point due) {
  deferred_.push_back(Deferred{due, std::move(question)});
  std::push_heap(deferred_.begin(), deferred_.end(), Later);
}

void DnsSendQueue::RefillTokens(Clock::time_point now) {
  if (rate_ <= 0 || now <= refilled_) return;
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  tokens_ = std::min(burst_, tokens_ + seconds * rate_);
  refilled_ = now;
}

void DnsSendQueue::MoveDueDeferred(Clock::time_point now) {
  while (!deferred_.empty() && deferred_.front().due <= now) {
    std::pop_heap(deferred_.begin(), deferred_.end(), Later);
    Question question = std::move(deferred_.back().question);
    deferred_.pop_back();
    // A question asked again has waited long already: it goes first of
    // its kind.
    (question.ahead ? ahead_ : urgent_).push_front(std::move(question));
  }
}

void DnsSendQueue::TakeReady(Clock::time_point now,
                             std::vector<Question>* ready) {
  RefillTokens(now);
  MoveDueDeferred(now);
  while (onWire_ < window_ && (!urgent_.empty() || !ahead_.empty())) {
    if (rate_ > 0) {
      if (tokens_ < 1.0) break;
      tokens_ -= 1.0;
    }
    std::deque<Question>& from = !urgent_.empty() ? urgent_ : ahead_;
    ready->push_back(std::move(from.front()));
    from.pop_front();
    ++onWire_;
  }
}

void DnsSendQueue::Answered(bool timedOut, Clock::duration roundTrip) {
  if (onWire_ > 0) --onWire_;
  // Judged once per window's worth of answers (about a round trip): a
  // server whose buffer overflowed loses many of them, while a network that
  // loses a packet now and then (asked again anyway) loses few, and
  // shrinking the window for those would slow every question down.
  ++sinceCut_;
  if (timedOut) ++timeouts_;
  if (sinceCut_ >= window_) {
    if (timeouts_ >= kOverflowTimeouts && timeouts_ * 10 > window_) {
      window_ = std::max(std::min(limit_, kLeastWindow), window_ / 2);
      threshold_ = window_;
    }
    sinceCut_ = 0;
    timeouts_ = 0;
  }
  if (timedOut) return;
  quickest_ = std::min(quickest_, roundTrip);
  // More on the wire than the pace lets out in two round trips would only
  // queue at the server. The first answers can be slow (a server starting
  // up, the loops' first sockets): a window grown on them shrinks back once
  // quicker ones show what the server takes.
  const double enough =
      2 * rate_ * std::chrono::duration<double>(quickest_).count();
  if (static_cast<double>(window_) > enough) {
    window_ = std::max(std::min(limit_, kFirstWindow),
                       std::min(window_, static_cast<size_t>(enough)));
  }
  if (window_ >= limit_ || static_cast<double>(window_) >= enough) return;
  if (window_ < threshold_) {
    // Once a round trip is known, what the pace lets out in one is safe to
    // have on the wire: the pace spreads it. A server far away gets its
    // share at once instead of after many round trips of doubling.
    const size_t paced = static_cast<size_t>(enough / 2);
    window_ = std::max(window_, std::min({limit_, threshold_, paced}));
  }
  // Below the size where answers last timed out the window doubles each
  // round trip; from there on it grows by one a round trip.
  if (window_ < threshold_ || ++grown_ >= window_) {
    ++window_;
    grown_ = 0;
  }
}

void DnsSendQueue::WithdrawAhead(std::vector<Question>* withdrawn) {
  for (Question& question : ahead_) withdrawn->push_back(std::move(question));
  ahead_.clear();
  std::vector<Deferred> kept;
  for (Deferred& entry : deferred_) {
    if (entry.question.ahead) {
      withdrawn->push_back(std::move(entry.question));
    } else {
      kept.push_back(std::move(entry));
    }
  }
  deferred_.swap(kept);
  std::make_heap(deferred_.begin(), deferred_.end(), Later);
}

void DnsSendQueue::TakeAll(std::vector<Question>* all) {
  for (auto* queue : {&urgent_, &ahead_}) {
    for (Question& question : *queue) all->push_back(std::move(question));
    queue->clear();
  }
  for (Deferred& entry : deferred_) all->push_back(std::move(entry.question));
  deferred_.clear();
}

std::optional<DnsSendQueue::Clock::time_point> DnsSendQueue::NextReady(
    Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  if (!deferred_.empty()) next = deferred_.front().due;
  if (onWire_ < window_ && (!urgent_.empty() || !ahead_.empty())) {
    Clock::time_point slot = now;
    if (rate_ > 0 && tokens_ < 1.0) {
      // Tokens as of the last refill; time for the missing part of one.
      const double missing = 1.0 - tokens_;
      slot = refilled_ + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(missing / rate_));
    }
    if (!next || slot < *next) next = slot;
  }
  return next;
}

}  // namespace velmora::platform
