// The look-ahead thread: reads the queued lines before the workers take
// them and begins, for each new domain, the resolver's look-ahead walk.

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/records.h"
#include "engine/sort_run.h"
#include "rules/rule_pack.h"

namespace velmora {

namespace {

// Lines read under one take of queueLock.
constexpr size_t kLookAheadBatch = 256;
// How often the look-ahead looks again when it may read no further (the
// workers have not caught up, the reader has queued nothing new); a stop
// wakes it at once.
constexpr std::chrono::milliseconds kLookAheadPoll{20};

}  // namespace

bool SortRun::TakeLookAheadDomains(uint64_t* next, size_t most,
                                   std::vector<std::string>* domains) {
  MutexLock lock(&queueLock_);
  // Lines are numbered in the order the reader queued them; the workers
  // have taken every one before `taken`.
  const uint64_t taken = loadedCount_ - queue_.Size();
  *next = std::max(*next, taken);
  const uint64_t ahead = *next - taken;
  const uint64_t room =
      ahead < runLookAheadLines_ ? runLookAheadLines_ - ahead : 0;
  const uint64_t available = loadedCount_ - *next;
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>({room, available, most}));
  // Only the domains leave the queue: a line may hold far more than its
  // address (up to kMaxLineBytes), and what is copied here lives beside
  // the queue's own bound.
  std::string domain;
  for (size_t i = 0; i < count; ++i) {
    const std::string& line = queue_.At(static_cast<size_t>(*next - taken) + i);
    if (DomainOfLine(line, LocateAddress(line), &domain)) {
      domains->push_back(domain);
    }
  }
  *next += count;
  return readerActive_ || *next < loadedCount_;
}

void SortRun::LookAheadMain() {
  LookAheadSession& session = *lookAhead_;
  const std::shared_ptr<LookAheadDomains> domains = lookAheadDomains_;
  const auto stopped = [this] { return !running_; };
  uint64_t next = 0;
  std::vector<std::string> batch;
  std::string name;
  std::string known;
  RecentNames recentNames(&resolvedNames_);
  while (running_) {
    const bool more = TakeLookAheadDomains(&next, kLookAheadBatch, &batch);
    if (batch.empty()) {
      // After the list's last line there is nothing to do but to keep the
      // walks under way until the run ends.
      domains->WaitUntil(stopped, LookAheadDomains::Clock::now() +
                                      (more ? kLookAheadPoll
                                            : std::chrono::milliseconds(1000)));
      continue;
    }
    for (const std::string& domain : batch) {
      // The name the workers will ask, so that every spelling of a domain
      // is one walk; converted here, outside queueLock.
      (void)resolver_->NameToAsk(domain, &name);
      // Its country is known and stands: nothing to fetch.
      if (recentNames.Find(name, ResolvedNames::Clock::now(), &known)) {
        continue;
      }
      while (running_ && !domains->WaitForRoom(
                             stopped, LookAheadDomains::Clock::now() +
                                          std::chrono::milliseconds(1000))) {
      }
      if (!running_) break;
      std::string key = AsciiLower(name);
      if (!domains->Claim(key, LookAheadDomains::Clock::now())) continue;
      session.Begin(name, [domains, key = std::move(key)] {
        domains->Settled(key, LookAheadDomains::Clock::now());
      });
    }
    batch.clear();
  }
  // The run has ended or was stopped: nothing it has not sent is asked.
  session.Cancel();
  ThreadEnded();
}

void SortRun::WakeLookAhead() {
  if (lookAheadDomains_) lookAheadDomains_->Wake();
}

}  // namespace velmora
