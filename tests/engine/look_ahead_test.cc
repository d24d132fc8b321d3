// The run's look-ahead: how far ahead of the workers it reads, how many
// domains it keeps under way, that Stop ends it at once; and the count of
// lines sorted without an answer DNS never gave.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/unanswered_tally.h"
#include "run_fixture.h"

namespace velmora::testing {
namespace {

using std::chrono::seconds;

// A look-ahead whose domains stay under way until the test settles them.
// Each Begin checks the domain's line ("d<line>.example") against how far
// the workers have got.
class HeldLookAhead {
 public:
  HeldLookAhead(size_t window, size_t linesAhead)
      : shared_(std::make_shared<Shared>()) {
    shared_->window = window;
    shared_->linesAhead = linesAhead;
  }

  void Watch(const SortRun* run) { shared_->run = run; }

  std::unique_ptr<LookAheadSession> NewSession() {
    return std::make_unique<Session>(shared_);
  }

  bool WaitForBegun(size_t count) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->changed.wait_for(lock, seconds(60), [&] {
      return shared_->begun.size() >= count;
    });
  }

  bool WaitForUnderWay(size_t count) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->changed.wait_for(
        lock, seconds(60), [&] { return shared_->pending.size() == count; });
  }

  void SettleAll() {
    std::vector<std::function<void()>> settled;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      settled.swap(shared_->pending);
    }
    for (auto& done : settled) done();
  }

  std::vector<std::string> Begun() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->begun;
  }
  size_t MostUnderWay() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->most;
  }
  int TooFarAhead() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->tooFar;
  }
  bool Cancelled() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->cancelled;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    const SortRun* run = nullptr;
    size_t window = 0;
    size_t linesAhead = 0;
    std::vector<std::string> begun;
    std::vector<std::function<void()>> pending;
    size_t most = 0;
    int tooFar = 0;
    bool cancelled = false;
  };

  class Session : public LookAheadSession {
   public:
    explicit Session(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)) {}

    void Begin(const std::string& domain,
               std::function<void()> settled) override {
      // The workers have taken every line before `taken`.
      const RunCounters counters = shared_->run->Counters();
      const uint64_t taken = counters.loaded - counters.queued;
      const uint64_t line = std::stoull(domain.substr(1));
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (line >= taken + shared_->linesAhead) ++shared_->tooFar;
      shared_->begun.push_back(domain);
      shared_->pending.push_back(std::move(settled));
      shared_->most = std::max(shared_->most, shared_->pending.size());
      shared_->changed.notify_all();
    }

    void Cancel() override {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->cancelled = true;
    }

    size_t Window() const override { return shared_->window; }

   private:
    std::shared_ptr<Shared> shared_;
  };

  std::shared_ptr<Shared> shared_;
};

std::string DistinctDomainList(int lines) {
  std::string list;
  for (int i = 0; i < lines; ++i) {
    list += "u" + std::to_string(i) + "@d" + std::to_string(i) + ".example\n";
  }
  return list;
}

class LookAheadTest : public RunFixture {
 protected:
  void BuildWithLookAhead(HeldLookAhead* lookAhead) {
    Build();
    lookAhead->Watch(run_.get());
    resolver_->SetLookAhead(
        [lookAhead](int32_t) { return lookAhead->NewSession(); });
  }
};

TEST_F(LookAheadTest, KeepsItsWindowAndReadsNoFurtherThanItsLines) {
  constexpr size_t kWindow = 8;
  constexpr size_t kLines = 100;
  constexpr int kListLines = 3000;
  HeldLookAhead lookAhead(kWindow, kLines);
  BuildWithLookAhead(&lookAhead);
  run_->SetLookAheadLines(kLines);
  UseList(DistinctDomainList(kListLines));
  resolver_->Hold();  // the workers stay on their first lines

  ASSERT_TRUE(run_->Start(2, std::nullopt));
  // The window fills and the look-ahead waits for room.
  ASSERT_TRUE(lookAhead.WaitForUnderWay(kWindow));
  EXPECT_EQ(lookAhead.Begun().size(), kWindow);

  // Settled domains make room: up to the lines bound while the workers
  // stay put (two lines taken, so lines 2 to 101 at least), then on as
  // they take more.
  std::atomic<bool> settling{true};
  std::thread settler([&] {
    while (settling) {
      lookAhead.SettleAll();
      std::this_thread::yield();
    }
  });
  const bool reachedTheBound = lookAhead.WaitForBegun(kLines);
  resolver_->ReleaseAll();
  Finish();
  settling = false;
  settler.join();
  lookAhead.SettleAll();
  EXPECT_TRUE(reachedTheBound);

  EXPECT_LE(lookAhead.MostUnderWay(), kWindow);
  EXPECT_EQ(lookAhead.TooFarAhead(), 0);
  const std::vector<std::string> begun = lookAhead.Begun();
  // Each domain at most once.
  EXPECT_EQ(std::set<std::string>(begun.begin(), begun.end()).size(),
            begun.size());
  EXPECT_TRUE(lookAhead.Cancelled());
  EXPECT_EQ(run_->Counters().checked, static_cast<uint32_t>(kListLines));
}

TEST_F(LookAheadTest, StopEndsTheRunWhileDomainsAreUnderWay) {
  constexpr size_t kWindow = 4;
  HeldLookAhead lookAhead(kWindow, kLookAheadLines);
  BuildWithLookAhead(&lookAhead);
  UseList(DistinctDomainList(5000));
  resolver_->Hold();
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  // The look-ahead waits for room that never comes; the workers wait in
  // the resolver.
  ASSERT_TRUE(lookAhead.WaitForUnderWay(kWindow));

  run_->Stop();
  resolver_->ReleaseAll();
  ASSERT_TRUE(run_->WaitUntilFinished(std::chrono::seconds(10)));
  EXPECT_TRUE(lookAhead.Cancelled());
  EXPECT_EQ(lookAhead.Begun().size(), kWindow);
  // Walks settling after the run ended touch nothing of it.
  lookAhead.SettleAll();
}

TEST_F(LookAheadTest, TheEndOfARunCancelsItsLookAhead) {
  HeldLookAhead lookAhead(16, kLookAheadLines);
  BuildWithLookAhead(&lookAhead);
  UseList(DistinctDomainList(10));
  RunToEnd(1);
  EXPECT_TRUE(lookAhead.Cancelled());
  lookAhead.SettleAll();
}

TEST_F(LookAheadTest, LinesSortedWithoutAnAnswerAreCountedAndReported) {
  Build();
  resolver_->SetUnanswered({"nx.example", "NX.Example", "dead.example"});
  UseList(
      "a@nx.example\nb@nx.example\nc@NX.Example\nd@dead.example\n"
      "e@dead.example\nf@de.example\n");
  RunToEnd(2);
  const RunCounters counters = run_->Counters();
  EXPECT_EQ(counters.unansweredLines, 5u);
  EXPECT_EQ(counters.unansweredDomains, 2u);
  EXPECT_FALSE(counters.unansweredDomainsAtLeast);
  EXPECT_EQ(view_.Messages(),
            (std::vector<std::string>{
                "DNS gave no answer for 2 domains, even after retries: their "
                "5 lines were sorted without it and may be under the wrong "
                "country or Others!"}));

  // One domain, one line; and the next run starts from nothing.
  view_.ClearCalls();
  resolver_->SetUnanswered({"dead.example"});
  UseList("a@dead.example\nb@de.example\n");
  RunToEnd(1);
  EXPECT_EQ(run_->Counters().unansweredLines, 1u);
  EXPECT_EQ(view_.Messages(),
            (std::vector<std::string>{
                "DNS gave no answer for 1 domain, even after retries: its 1 "
                "line was sorted without it and may be under the wrong "
                "country or Others!"}));
}

TEST(UnansweredTallyTest, CountsDomainsExactlyUpToItsBoundThenAtLeast) {
  UnansweredTally tally;
  for (uint64_t i = 0; i < kMaxExactDomains; ++i) {
    tally.Add("d" + std::to_string(i) + ".example");
  }
  tally.Add("D0.EXAMPLE");  // a domain met before, in other letters
  UnansweredCount count = tally.Count();
  EXPECT_EQ(count.domains, kMaxExactDomains);
  EXPECT_EQ(count.lines, kMaxExactDomains + 1);
  EXPECT_FALSE(count.domainsAtLeast);

  tally.Add("one-more.example");
  count = tally.Count();
  EXPECT_EQ(count.domains, kMaxExactDomains);
  EXPECT_TRUE(count.domainsAtLeast);
  EXPECT_EQ(count.lines, kMaxExactDomains + 2);

  tally.Clear();
  EXPECT_EQ(tally.Count().lines, 0u);
  EXPECT_FALSE(tally.Count().domainsAtLeast);
}

}  // namespace
}  // namespace velmora::testing
