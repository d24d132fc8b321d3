// The chain's look-ahead against a loopback server whose domains have 2,000
// mail exchangers: its walk asks exactly the questions a worker's
// resolution of the same domain asks, settles, and leaves the worker
// nothing to ask. (What the walk costs is measured in
// bench/resolver_bench.cc, BM_ManyExchangers.)

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dns/dns_client.h"
#include "resolve/country_database.h"
#include "resolve/country_resolver.h"
#include "resolve/mmdb_fixtures.h"
#include "rules/rule_tables.h"
#include "support/dns_test_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

constexpr int kExchangers = 2000;

const char kRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [
    {"id": 0, "key": "mx-domain-tld", "label": "M", "order": ["mx", "domain", "tld"],
     "null_mx": "skip_domain"}
  ],
  "entries": [
    {"name": "Testland", "match": ".test", "file": "test.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]
})";

// A client whose answers asked ahead come from a thread of its own as soon
// as it has them, as a DNS loop thread delivers them: often while the pass
// that asked is still going over the rest of the chain.
class AnswersFromAThread : public dns::DnsClient {
 public:
  explicit AnswersFromAThread(dns::DnsClient* real)
      : real_(real), thread_([this] { Deliver(); }) {}
  ~AnswersFromAThread() override {
    {
      MutexLock lock(&mutex_);
      stopping_ = true;
      wake_.SignalAll();
    }
    thread_.join();
  }

  dns::DnsAnswer Query(const std::string& name, uint16_t type) override {
    return real_->Query(name, type);
  }
  bool QueryAhead(const std::string& name, uint16_t type, dns::DnsAnswer*,
                  dns::DnsAnswerCallback done) override {
    MutexLock lock(&mutex_);
    asked_.push_back(Asked{name, type, std::move(done)});
    wake_.SignalAll();
    return false;
  }
  dns::DnsClientStats Stats() const override { return real_->Stats(); }

 private:
  struct Asked {
    std::string name;
    uint16_t type;
    dns::DnsAnswerCallback done;
  };

  void Deliver() {
    for (;;) {
      Asked next;
      {
        MutexLock lock(&mutex_);
        while (asked_.empty() && !stopping_) wake_.Wait();
        if (asked_.empty()) return;
        next = std::move(asked_.front());
        asked_.pop_front();
      }
      next.done(real_->Query(next.name, next.type));
    }
  }

  dns::DnsClient* real_;
  Mutex mutex_;
  CondVar wake_{&mutex_};
  std::deque<Asked> asked_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

class ChainLookAheadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zones_ = new testing::TempDir();
    // "none": 2,000 exchangers, none of which exists. "late": the same, but
    // the 1,000th (by preference) has an address in Germany.
    std::ofstream zone(zones_->path() + "/many.test.zone");
    zone << testing::ZoneFileHead("many.test");
    for (const char* domain : {"none", "late"}) {
      for (int i = 0; i < kExchangers; ++i) {
        zone << domain << " MX " << i << " x" << i << "." << domain << "\n";
      }
    }
    zone << "x999.late A 192.0.2.77\n";
    zone.close();
    server_ = new testing::DnsTestServer();
    ASSERT_TRUE(server_->Start(zones_->path())) << server_->Error();
    database_ = new CountryDatabase(fixtures::CountryTestMmdb());
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
    delete server_;
    server_ = nullptr;
    delete zones_;
    zones_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(ApplyRulePack(kRulePack, &rules_).ok());
  }

  static std::unique_ptr<dns::DnsClient> NewClient() {
    dns::DnsClientOptions options;
    options.servers = {server_->Address()};
    std::unique_ptr<dns::DnsClient> client;
    EXPECT_TRUE(dns::NewDnsClient(options, &client).ok());
    return client;
  }

  // The questions the server received, by type, since `before`.
  using Questions = std::map<std::string, int64_t>;
  static Questions Asked() {
    Questions asked;
    for (const char* type : {"MX", "A", "AAAA"}) {
      asked[type] = server_->Counter(std::string("query-type[") + type + "]");
    }
    return asked;
  }
  static Questions Since(const Questions& before) {
    Questions asked = Asked();
    for (auto& [type, count] : asked) count -= before.at(type);
    return asked;
  }

  // Runs the look-ahead over `domain` on `client` until its walk settles.
  bool LookAhead(const CountryResolver& resolver, const std::string& domain) {
    std::unique_ptr<LookAheadSession> session = resolver.StartLookAhead(0);
    if (session == nullptr) return false;
    Mutex mutex;
    CondVar done(&mutex);
    bool settled = false;
    session->Begin(domain, [&] {
      MutexLock lock(&mutex);
      settled = true;
      done.SignalAll();
    });
    const auto deadline = CondVar::Clock::now() + std::chrono::seconds(60);
    MutexLock lock(&mutex);
    while (!settled) {
      if (!done.WaitUntil(deadline)) break;
    }
    return settled;
  }

  inline static testing::TempDir* zones_ = nullptr;
  inline static testing::DnsTestServer* server_ = nullptr;
  inline static CountryDatabase* database_ = nullptr;
  ActiveRules rules_;
};

TEST_F(ChainLookAheadTest, AsksWhatTheChainAsksAboutManyExchangersAndNoMore) {
  const struct {
    const char* domain;
    std::string country;
    int64_t addressQuestions;  // of each type
  } cases[] = {
      // Every exchanger's A and AAAA, then the domain's own.
      {"none.many.test", "Testland", kExchangers + 1},
      // Up to the exchanger with a country: its A question ends the walk.
      {"late.many.test", "Germany", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    // A worker's resolution on a client of its own, for comparison.
    Questions before = Asked();
    {
      std::unique_ptr<dns::DnsClient> client = NewClient();
      const CountryResolver resolver(&rules_, client.get(), database_);
      EXPECT_EQ(resolver.ResolveCountry(c.domain, 0), c.country);
    }
    const Questions chain = Since(before);
    EXPECT_EQ(chain.at("A"), c.addressQuestions);
    EXPECT_EQ(chain.at("AAAA"), c.addressQuestions - (c.country == "Germany"));

    // The look-ahead on a fresh client asks the same, and then the worker's
    // resolution finds every answer at hand.
    std::unique_ptr<dns::DnsClient> client = NewClient();
    const CountryResolver resolver(&rules_, client.get(), database_);
    before = Asked();
    ASSERT_TRUE(LookAhead(resolver, c.domain));
    EXPECT_EQ(Since(before), chain);
    before = Asked();
    EXPECT_EQ(resolver.ResolveCountry(c.domain, 0), c.country);
    EXPECT_EQ(Since(before), (Questions{{"A", 0}, {"AAAA", 0}, {"MX", 0}}));
  }
}

// Each answer comes from another thread while the pass that asked for it
// is still under way (from the cache, as when another worker's question
// brings it): the next pass waits for that one, and the walk settles. The
// thread sanitizer finds two passes of one walk at once.
TEST_F(ChainLookAheadTest, AnAnswerThatComesBeforeItsPassEndsWaitsForIt) {
  for (const char* domain : {"none.many.test", "late.many.test"}) {
    SCOPED_TRACE(domain);
    std::unique_ptr<dns::DnsClient> client = NewClient();
    const std::string country =
        CountryResolver(&rules_, client.get(), database_)
            .ResolveCountry(domain, 0);
    const Questions before = Asked();
    {
      AnswersFromAThread quick(client.get());
      const CountryResolver resolver(&rules_, &quick, database_);
      ASSERT_TRUE(LookAhead(resolver, domain));
      EXPECT_EQ(resolver.ResolveCountry(domain, 0), country);
    }
    EXPECT_EQ(Since(before), (Questions{{"A", 0}, {"AAAA", 0}, {"MX", 0}}));
  }
}

}  // namespace
}  // namespace velmora
