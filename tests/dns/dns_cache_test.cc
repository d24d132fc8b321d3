/*
 * Tests the DNS cache's keys, lifetimes and eviction, and the flight that callers share while a
 * question is out. Begin makes the first caller for an unknown key its owner, lets later callers
 * join that flight, and gives a hit once an answer is stored. The owner must call Finish, which
 * hands the answer to the joiners and stores it if it has a lifetime. The cache takes the time as
 * an argument, so expiry is tested by adding seconds to a fixed point; only the last test, on
 * flights alone, reads the clock.
 */
#include "dns/dns_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmora::dns {
namespace {

using std::chrono::seconds;

DnsAnswer Answer(DnsStatus status, size_t records = 0) {
  DnsAnswer answer;
  answer.status = status;
  for (size_t i = 0; i < records; ++i) {
    DnsRecord record;
    record.type = kDnsTypeA;
    record.address = std::string(4, static_cast<char>(i));
    answer.records.push_back(record);
  }
  return answer;
}

ParsedDnsAnswer Parsed(uint32_t minTtl, bool hasSoa, uint32_t negativeTtl) {
  ParsedDnsAnswer parsed;
  parsed.minAnswerTtl = minTtl;
  parsed.hasSoa = hasSoa;
  parsed.negativeTtl = negativeTtl;
  return parsed;
}

TEST(DnsCacheTest, LifetimeFollowsTtlsAndNegativeCachingRules) {
  struct Case {
    const char* what;
    DnsAnswer answer;
    // When false, DnsAnswerLifetime gets a null pointer instead of parsed, as for failures that
    // left no message to take TTLs from.
    bool withMessage;
    ParsedDnsAnswer parsed;
    seconds expected;
  };
  // With records the smallest TTL counts, up to a day: 900000 becomes 86400. Without records the
  // SOA's value counts, up to three hours: 99999 becomes 10800. A negative answer without an SOA
  // is kept for 5 seconds and a failure for 2, so neither is asked again at once.
  const Case cases[] = {
      {"answer: smallest TTL", Answer(DnsStatus::kOk, 2), true,
       Parsed(300, false, 0), seconds(300)},
      {"answer: capped at a day", Answer(DnsStatus::kOk, 1), true,
       Parsed(900000, false, 0), seconds(86400)},
      {"answer with TTL 0: not kept", Answer(DnsStatus::kOk, 1), true,
       Parsed(0, false, 0), seconds(0)},
      {"no data: SOA", Answer(DnsStatus::kOk), true, Parsed(0, true, 60),
       seconds(60)},
      {"NXDOMAIN: SOA", Answer(DnsStatus::kNameError), true,
       Parsed(0, true, 120), seconds(120)},
      {"NXDOMAIN: SOA capped", Answer(DnsStatus::kNameError), true,
       Parsed(0, true, 99999), seconds(3 * 3600)},
      {"NXDOMAIN without SOA", Answer(DnsStatus::kNameError), true,
       Parsed(0, false, 0), seconds(5)},
      {"no data without SOA", Answer(DnsStatus::kOk), true, Parsed(0, false, 0),
       seconds(5)},
      {"SERVFAIL", Answer(DnsStatus::kServerFailure), false, {}, seconds(2)},
      {"time-out", Answer(DnsStatus::kTimeout), false, {}, seconds(2)},
      {"malformed", Answer(DnsStatus::kOtherFailure), false, {}, seconds(2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DnsAnswerLifetime(c.answer, c.withMessage ? &c.parsed : nullptr),
              c.expected)
        << c.what;
  }
}

TEST(DnsCacheTest, KeyIgnoresCaseAndOneTrailingDot) {
  // The question type is part of the key, so A and MX answers for one name are stored apart. The
  // substr(2) calls below step over the two characters ahead of the name.
  const std::string key = DnsCacheKey("Mail.Example.COM", kDnsTypeMx);
  EXPECT_EQ(DnsCacheKey("mail.example.com.", kDnsTypeMx), key);
  EXPECT_NE(DnsCacheKey("mail.example.com", kDnsTypeA), key);
  EXPECT_NE(DnsCacheKey("mail.example.co", kDnsTypeMx), key);
  // An empty name gives a wholly empty key, without even those two characters. The root name keeps
  // its dot, as dropping it would leave no name.
  EXPECT_EQ(DnsCacheKey("", kDnsTypeA), "");
  EXPECT_EQ(DnsCacheKey(".", kDnsTypeA).substr(2), ".");
  // An escaped final dot belongs to the label; an escaped backslash does not
  // escape the dot after it.
  EXPECT_EQ(DnsCacheKey("a\\.", kDnsTypeA).substr(2), "a\\.");
  EXPECT_EQ(DnsCacheKey("a\\\\.", kDnsTypeA).substr(2), "a\\\\");
  // Bytes outside A-Z are left alone.
  EXPECT_EQ(DnsCacheKey("\xC4X.test", kDnsTypeA).substr(2), "\xC4x.test");
}

TEST(DnsCacheTest, OwnerJoinerHitAndExpiry) {
  DnsCache cache(100);
  const DnsClock::time_point t0{};
  const std::string key = DnsCacheKey("a.test", kDnsTypeA);

  DnsCache::Lookup owner = cache.Begin(key, t0);
  ASSERT_EQ(owner.outcome, DnsCache::Outcome::kOwner);
  DnsCache::Lookup joiner = cache.Begin(key, t0);
  ASSERT_EQ(joiner.outcome, DnsCache::Outcome::kJoined);
  EXPECT_EQ(joiner.flight, owner.flight);

  // The answer is stored at t0 for 10 seconds: a hit at 9, gone at exactly 10.
  cache.Finish(key, owner.flight, Answer(DnsStatus::kOk, 3), seconds(10), t0);
  DnsAnswer joined;
  // The deadline t0 has long passed, yet Wait succeeds, because a completed flight counts before
  // the deadline does.
  ASSERT_TRUE(joiner.flight->Wait(t0, &joined));  // done: no waiting
  EXPECT_EQ(joined.records.size(), 3u);
  // Every copy says how long it stands.
  EXPECT_EQ(joined.expires, t0 + seconds(10));

  DnsCache::Lookup hit = cache.Begin(key, t0 + seconds(9));
  ASSERT_EQ(hit.outcome, DnsCache::Outcome::kHit);
  EXPECT_EQ(hit.answer.records.size(), 3u);
  EXPECT_EQ(hit.answer.expires, t0 + seconds(10));
  // Other case, same question.
  EXPECT_EQ(cache.Begin(DnsCacheKey("A.TEST.", kDnsTypeA), t0).outcome,
            DnsCache::Outcome::kHit);

  DnsCache::Lookup expired = cache.Begin(key, t0 + seconds(10));
  EXPECT_EQ(expired.outcome, DnsCache::Outcome::kOwner);

  const DnsClientStats stats = cache.Stats();
  // Every Begin counts as a query: owner, joiner, two hits and the owner after expiry make five.
  EXPECT_EQ(stats.queries, 5u);
  EXPECT_EQ(stats.cacheHits, 2u);
  EXPECT_EQ(stats.sharedWaits, 1u);
}

TEST(DnsCacheTest, AnswerWithoutLifetimeOnlyEndsTheFlight) {
  DnsCache cache(100);
  const DnsClock::time_point t0{};
  const std::string key = DnsCacheKey("gone.test", kDnsTypeA);
  DnsCache::Lookup owner = cache.Begin(key, t0 + seconds(5));
  cache.Finish(key, owner.flight, Answer(DnsStatus::kOk, 1), seconds(0),
               t0 + seconds(5));
  DnsAnswer told;
  ASSERT_TRUE(owner.flight->Wait(t0, &told));
  EXPECT_EQ(told.expires, t0 + seconds(5));  // stands no longer than now
  EXPECT_EQ(cache.Size(), 0u);
  // Asked at t0, five seconds before the answer's expiry. Had it been stored, this would be a hit,
  // so becoming owner shows that it was never kept.
  EXPECT_EQ(cache.Begin(key, t0).outcome, DnsCache::Outcome::kOwner);
}

TEST(DnsCacheTest, EvictsLeastRecentlyUsedWithinCapacity) {
  // With 1 as the second argument the three names compete for the same two places, which the exact
  // evictions below rely on.
  DnsCache cache(2, 1);
  const DnsClock::time_point t0{};
  auto store = [&](const std::string& name) {
    const std::string key = DnsCacheKey(name, kDnsTypeA);
    DnsCache::Lookup lookup = cache.Begin(key, t0);
    ASSERT_EQ(lookup.outcome, DnsCache::Outcome::kOwner) << name;
    cache.Finish(key, lookup.flight, Answer(DnsStatus::kOk, 1), seconds(60),
                 t0);
  };
  auto cached = [&](const std::string& name) {
    const std::string key = DnsCacheKey(name, kDnsTypeA);
    DnsCache::Lookup lookup = cache.Begin(key, t0);
    // A miss makes this check the owner, so it has to finish the flight, or the next Begin for the
    // name would join it. Lifetime 0 keeps the check from storing anything and so evicting another
    // name. A hit, however, does renew the name's place in the order.
    if (lookup.outcome == DnsCache::Outcome::kOwner) {
      cache.Finish(key, lookup.flight, Answer(DnsStatus::kTimeout), seconds(0),
                   t0);
    }
    return lookup.outcome == DnsCache::Outcome::kHit;
  };
  store("a");
  store("b");
  EXPECT_TRUE(cached("a"));  // a is now more recent than b
  store("c");
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_TRUE(cached("a"));
  EXPECT_TRUE(cached("c"));
  EXPECT_FALSE(cached("b"));
}

TEST(DnsCacheTest, SizeStaysWithinCapacityAcrossShards) {
  for (size_t capacity : {1u, 10u, 100u, 1000u}) {
    DnsCache cache(capacity);
    const DnsClock::time_point t0{};
    for (int i = 0; i < 5000; ++i) {
      const std::string key = DnsCacheKey("n" + std::to_string(i), kDnsTypeA);
      DnsCache::Lookup lookup = cache.Begin(key, t0);
      cache.Finish(key, lookup.flight, Answer(DnsStatus::kOk, 1), seconds(60),
                   t0);
    }
    EXPECT_LE(cache.Size(), capacity);
    // A cache split into shards need not fill evenly, so only half is demanded: at least 5 of 10.
    // For capacity 1 the half is 0 and only the upper bound tests anything.
    EXPECT_GE(cache.Size(), capacity / 2) << capacity;
  }
}

TEST(DnsCacheTest, ZeroCapacityStillJoinsFlights) {
  DnsCache cache(0);
  const DnsClock::time_point t0{};
  const std::string key = DnsCacheKey("a.test", kDnsTypeA);
  DnsCache::Lookup owner = cache.Begin(key, t0);
  // Flights do not need room in the cache: even at capacity 0 identical questions are joined, and
  // only the storing is dropped.
  EXPECT_EQ(cache.Begin(key, t0).outcome, DnsCache::Outcome::kJoined);
  cache.Finish(key, owner.flight, Answer(DnsStatus::kOk, 1), seconds(60), t0);
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(cache.Begin(key, t0).outcome, DnsCache::Outcome::kOwner);
}

TEST(DnsCacheTest, FlightWakesEveryWaiterAndWaitEndsAtItsDeadline) {
  // Nobody completes this flight, so Wait must give up at its deadline and return false.
  DnsFlight late;
  DnsAnswer unused;
  EXPECT_FALSE(
      late.Wait(DnsClock::now() + std::chrono::milliseconds(20), &unused));

  DnsFlight flight;
  std::vector<std::thread> waiters;
  std::vector<DnsAnswer> answers(8);
  // Ints rather than vector<bool>, whose packed bits would make threads writing neighbouring
  // elements race. Both vectors have their full size beforehand, so no element moves while a
  // thread writes to it.
  std::vector<int> got(8, 0);
  for (int i = 0; i < 8; ++i) {
    waiters.emplace_back([&, i] {
      got[i] = flight.Wait(DnsClock::now() + seconds(30), &answers[i]) ? 1 : 0;
    });
  }
  // Some threads may not have reached Wait yet. They must get the answer as well, so the test
  // holds whichever side comes first.
  flight.Complete(Answer(DnsStatus::kNameError));
  for (std::thread& t : waiters) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got[i], 1);
    EXPECT_EQ(answers[i].status, DnsStatus::kNameError);
  }
}

}  // namespace
}  // namespace velmora::dns
