/*
 * Decides when DNS questions may go out, under two limits: a window of unanswered ones and a token
 * bucket for the rate. New questions wait in one of two queues, postponed ones in a heap by due
 * time; TakeReady moves the due ones over and hands out what both limits allow. A question handed
 * out holds its window slot until Answered is called, and NextReady tells when TakeReady is worth
 * calling again.
 */
#include "platform/dns_send_queue.h"

#include <algorithm>
#include <utility>

namespace velmora::platform {

namespace {

// The rate cap lets a short burst through (a twentieth of a second's worth)
// rather than spacing every question exactly.
constexpr double kBurstSeconds = 0.05;

// Heap order of back-offs: the earliest due on top.
bool Later(const DnsSendQueue::Deferred& a, const DnsSendQueue::Deferred& b) {
  // The standard heap functions put the greatest element on top, hence the reversed comparison.
  return a.due > b.due;
}

}  // namespace

// At least one token must fit: at 10 questions a second the burst would be 0.5, never enough for
// TakeReady. A rate of 0 or less means no cap.
DnsSendQueue::DnsSendQueue(size_t window, double ratePerSecond,
                           Clock::time_point now)
    : window_(std::max<size_t>(1, window)),
      rate_(std::max(0.0, ratePerSecond)),
      burst_(std::max(1.0, rate_ * kBurstSeconds)),
      tokens_(burst_),
      refilled_(now) {}

void DnsSendQueue::LimitWindow(size_t window) {
  window_ = std::max<size_t>(1, std::min(window_, window));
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
  const double seconds =
      std::chrono::duration<double>(now - refilled_).count();
  // At 100 a second the burst is 5 tokens, and 20 ms add 2.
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
    // Questions asked ahead go out only while no urgent one waits.
    std::deque<Question>& from = !urgent_.empty() ? urgent_ : ahead_;
    ready->push_back(std::move(from.front()));
    from.pop_front();
    ++onWire_;
  }
}

void DnsSendQueue::Answered() {
  if (onWire_ > 0) --onWire_;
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
  // Leaving entries out can break the heap order, so it is rebuilt below.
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

// Empty when nothing waits, or when the window is full and nothing is postponed: then an answer
// has to come first.
std::optional<DnsSendQueue::Clock::time_point> DnsSendQueue::NextReady(
    Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  if (!deferred_.empty()) next = deferred_.front().due;
  if (onWire_ < window_ && (!urgent_.empty() || !ahead_.empty())) {
    Clock::time_point slot = now;
    if (rate_ > 0 && tokens_ < 1.0) {
      // Tokens as of the last refill; time for the missing part of one.
      const double missing = 1.0 - tokens_;
      // With 0.4 tokens at 100 a second, 0.6 are missing: 6 ms after the last refill.
      slot = refilled_ + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(missing / rate_));
    }
    if (!next || slot < *next) next = slot;
  }
  return next;
}

}  // namespace velmora::platform
