// Which questions go on the wire, and when: the window, its adapting, the
// rate cap, urgent before look-ahead, back-offs and withdrawals.

#include "dns/dns_send_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

using Clock = DnsSendQueue::Clock;
using std::chrono::milliseconds;

DnsSendQueue::Question Named(const std::string& name, bool ahead = false) {
  DnsSendQueue::Question question;
  question.name = name;
  question.type = 1;
  question.ahead = ahead;
  return question;
}

std::vector<std::string> Names(const std::vector<DnsSendQueue::Question>& qs) {
  std::vector<std::string> names;
  for (const auto& q : qs) names.push_back(q.name);
  return names;
}

TEST(DnsSendQueueTest, UrgentQuestionsGoFirstAndTheWindowBoundsTheWire) {
  const Clock::time_point t0 = Clock::now();
  DnsSendQueue queue(4, 0, t0);
  queue.Push(Named("ahead1", true));
  queue.Push(Named("ahead2", true));
  queue.Push(Named("urgent1"));
  queue.Push(Named("urgent2"));
  queue.Push(Named("ahead3", true));
  std::vector<DnsSendQueue::Question> ready;
  queue.TakeReady(t0, &ready);
  EXPECT_EQ(Names(ready), (std::vector<std::string>{"urgent1", "urgent2",
                                                    "ahead1", "ahead2"}));
  EXPECT_EQ(queue.onWire(), 4u);
  // A full window waits for an answer, not for the clock.
  EXPECT_FALSE(queue.NextReady(t0 + milliseconds(100)));
  ready.clear();
  queue.TakeReady(t0 + milliseconds(100), &ready);
  EXPECT_TRUE(ready.empty());
  queue.Answered(false, milliseconds(50));
  queue.TakeReady(t0 + milliseconds(100), &ready);
  EXPECT_EQ(Names(ready), (std::vector<std::string>{"ahead3"}));
}

TEST(DnsSendQueueTest, TheRateCapSpacesTheQuestions) {
  const Clock::time_point t0 = Clock::now();
  DnsSendQueue queue(100, 10, t0);  // 10 a second: one burst token
  for (int i = 0; i < 3; ++i) queue.Push(Named("q" + std::to_string(i)));
  std::vector<DnsSendQueue::Question> ready;
  queue.TakeReady(t0, &ready);
  EXPECT_EQ(ready.size(), 1u);
  const auto next = queue.NextReady(t0);
  ASSERT_TRUE(next);
  EXPECT_GE(*next - t0, milliseconds(99));
  EXPECT_LE(*next - t0, milliseconds(101));
  queue.TakeReady(t0 + milliseconds(50), &ready);
  EXPECT_EQ(ready.size(), 1u);
  queue.TakeReady(t0 + milliseconds(100), &ready);
  EXPECT_EQ(ready.size(), 2u);
  queue.TakeReady(t0 + milliseconds(300), &ready);
  EXPECT_EQ(ready.size(), 3u);
  EXPECT_FALSE(queue.NextReady(t0 + milliseconds(300)));
}

TEST(DnsSendQueueTest, AQuestionAskedAgainWaitsForItsBackOffThenGoesFirst) {
  const Clock::time_point t0 = Clock::now();
  DnsSendQueue queue(100, 0, t0);
  queue.PushLater(Named("again"), t0 + milliseconds(500));
  std::vector<DnsSendQueue::Question> ready;
  queue.TakeReady(t0, &ready);
  EXPECT_TRUE(ready.empty());
  ASSERT_TRUE(queue.NextReady(t0));
  EXPECT_EQ(*queue.NextReady(t0), t0 + milliseconds(500));
  // Once due, it goes before the others waiting: it has waited longest.
  queue.Push(Named("new"));
  queue.TakeReady(t0 + milliseconds(500), &ready);
  EXPECT_EQ(Names(ready), (std::vector<std::string>{"again", "new"}));
}

TEST(DnsSendQueueTest, WithdrawingTakesOnlyTheLookAheadStillWaiting) {
  const Clock::time_point t0 = Clock::now();
  DnsSendQueue queue(1, 0, t0);
  queue.Push(Named("sent", true));
  std::vector<DnsSendQueue::Question> ready;
  queue.TakeReady(t0, &ready);
  queue.Push(Named("ahead", true));
  queue.Push(Named("urgent"));
  queue.PushLater(Named("ahead-again", true), t0 + milliseconds(100));
  queue.PushLater(Named("urgent-again"), t0 + milliseconds(100));
  std::vector<DnsSendQueue::Question> withdrawn;
  queue.WithdrawAhead(&withdrawn);
  EXPECT_EQ(Names(withdrawn),
            (std::vector<std::string>{"ahead", "ahead-again"}));
  EXPECT_EQ(queue.waiting(), 2u);
  std::vector<DnsSendQueue::Question> all;
  queue.TakeAll(&all);
  EXPECT_EQ(all.size(), 2u);
}

TEST(DnsSendQueueTest, TheWindowGrowsWithAnswersAndHalvesOnTimeOuts) {
  const Clock::time_point t0 = Clock::now();
  // Answers 5 ms away: the pace (20,000 a second) sends 100 in a round
  // trip, which the window takes at once; then it doubles.
  DnsSendQueue queue(1000, 0, t0);
  EXPECT_LT(queue.window(), 100u);
  queue.Answered(false, milliseconds(5));
  EXPECT_EQ(queue.window(), 101u);
  for (int i = 0; i < 50; ++i) queue.Answered(false, milliseconds(5));
  const size_t grown = queue.window();
  EXPECT_EQ(grown, 151u);
  // A burst of time-outs (an overflowing server) halves it, once for a
  // window's worth of answers.
  int answers = 0;
  while (queue.window() == grown && answers < 1000) {
    queue.Answered(true, milliseconds(0));
    ++answers;
  }
  const size_t halved = queue.window();
  EXPECT_EQ(halved, grown / 2);
  // From there on it grows by one a window's worth of answers.
  for (size_t i = 0; i + 1 < halved; ++i)
    queue.Answered(false, milliseconds(5));
  EXPECT_EQ(queue.window(), halved);
  queue.Answered(false, milliseconds(5));
  EXPECT_EQ(queue.window(), halved + 1);

  // A packet lost now and then (1 answer in 100) does not shrink it.
  DnsSendQueue lossy(400, 0, t0);
  for (int i = 0; i < 5000; ++i) {
    lossy.Answered(i % 100 == 99, milliseconds(100));
  }
  EXPECT_EQ(lossy.window(), 400u);

  // A server 100 ms away gets the whole window once a round trip is known.
  DnsSendQueue far(1000, 0, t0);
  far.Answered(false, milliseconds(100));
  EXPECT_EQ(far.window(), 1000u);

  // A server a tenth of a millisecond away: a window the pace could not
  // fill is of no use, and bursts would overflow its buffer.
  DnsSendQueue local(1000, 0, t0);
  for (int i = 0; i < 1000; ++i) {
    local.Answered(false, std::chrono::microseconds(100));
  }
  EXPECT_LE(local.window(), 16u);
  // Also when its first answers were slow.
  DnsSendQueue starting(1000, 0, t0);
  starting.Answered(false, milliseconds(5));
  EXPECT_GT(starting.window(), 16u);
  starting.Answered(false, std::chrono::microseconds(100));
  EXPECT_LE(starting.window(), 16u);

  // The sockets hold less than the window allows.
  queue.LimitWindow(50);
  EXPECT_EQ(queue.limit(), 50u);
  EXPECT_LE(queue.window(), 50u);
}

}  // namespace
}  // namespace velmora::platform
