// The resolver chain against the loopback Knot server and the country-test
// database: mode choice, the null MX policies, TLD matching, aliases, and
// many threads on one resolver.

#include "resolve/country_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resolve/loopback_zone_test.h"
#include "resolve/recording_dns_client.h"
#include "rules/rule_steps.h"
#include "rules/rule_tables.h"

namespace velmora {
namespace {

using testing::RecordingDnsClient;
using testing::V;

// ".uk" stands before ".co.uk" on purpose; the aliases rename Japan, Türkiye
// and the United Kingdom, and "Nippon" would be renamed again if aliases
// chained.
const char kRulePack[] = R"({
  "schema": "rules/v1",
  "defaults": {"address_order": ["A", "AAAA"], "mx_preference": "asc"},
  "modes": [
    {"id": 0, "key": "mx-domain-tld", "label": "M", "order": ["mx", "domain", "tld"],
     "null_mx": "skip_domain"}
  ],
  "entries": [
    {"name": "United Kingdom", "match": ".uk", "file": "uk.txt"},
    {"name": "Company Land", "match": ".co.uk|.example", "file": "co.txt"},
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Testland", "match": ".test", "file": "test.txt"},
    {"name": "Dotland", "match": ".dot.", "file": "dot.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ],
  "aliases": [
    {"from": "japan", "to": "Nippon"},
    {"from": "Nippon", "to": "Zipangu"},
    {"from": "t\u00fcrkiye", "to": "Turkey"},
    {"from": "UNITED KINGDOM", "to": "Britain"}
  ]
})";

// The mode a pack's mode with this "id", "order" and "null_mx" gives.
ModeSteps Mode(int32_t id, const std::vector<std::string>& order,
               const std::string& nullMx = "stop") {
  ModeSteps mode;
  mode.id = id;
  for (const std::string& name : order) {
    mode.order.push_back(ResolverStepNamed(name).value());
  }
  mode.nullMx = NullMxPolicyNamed(nullMx).value();
  return mode;
}

class CountryResolverTest : public testing::LoopbackZoneAndDatabaseTest {
 protected:
  void SetUp() override {
    LoopbackZoneAndDatabaseTest::SetUp();
    const Status applied = ApplyRulePack(kRulePack, &rules_);
    ASSERT_TRUE(applied.ok()) << applied.message();
  }

  ActiveRules rules_;
};

TEST_F(CountryResolverTest, WalksTheModeOrderWithTheNullMxPolicy) {
  const std::vector<std::string> mdt = {"mx", "domain", "tld"};
  const std::vector<std::string> md = {"mx", "domain"};
  struct Case {
    std::vector<std::string> order;
    std::string nullMx;
    std::string domain;
    std::string country;
    std::vector<std::string> questions;
  };
  const std::string nullhost = V("nullhost");
  const std::string nullmx = V("nullmx");
  std::vector<Case> cases = {
      // "stop": empty, and the domain's addresses are never asked for.
      {md, "stop", nullhost, "", {nullhost + "/MX"}},
      {mdt, "stop", nullhost, "", {nullhost + "/MX"}},
      // "skip_domain": no address question, but "tld" still runs.
      {mdt, "skip_domain", nullhost, "Testland", {nullhost + "/MX"}},
      {md, "skip_domain", nullhost, "", {nullhost + "/MX"}},
      // ...and only a "domain" after "mx" is skipped.
      {{"domain", "mx", "tld"},
       "skip_domain",
       nullmx,
       "Testland",
       {nullmx + "/A", nullmx + "/AAAA", nullmx + "/MX"}},
      // "continue": as if the MX step had found nothing.
      {mdt,
       "continue",
       nullhost,
       "France",
       {nullhost + "/MX", nullhost + "/A"}},
      {mdt,
       "continue",
       nullmx,
       "Testland",
       {nullmx + "/MX", nullmx + "/A", nullmx + "/AAAA"}},
      // A country from "mx" ends the walk.
      {mdt,
       "stop",
       V("order"),
       "France",
       {V("order") + "/MX", V("fr.mx") + "/A"}},
      // The first step with a country wins; later ones never run.
      {{"tld", "mx", "domain"}, "stop", V("order"), "Testland", {}},
      {{"domain", "tld"},
       "stop",
       V("twoaddr"),
       "France",
       {V("twoaddr") + "/A"}},
      // Aliases rename database names once: Japan -> Nippon, not Zipangu.
      {{"domain"},
       "stop",
       V("v6only"),
       "Nippon",
       {V("v6only") + "/A", V("v6only") + "/AAAA"}},
      {{"domain"}, "stop", V("turkish"), "Turkey", {V("turkish") + "/A"}},
      {{"mx"}, "stop", V("nocountry"), "", {V("nocountry") + "/MX"}},
      // An empty order runs nothing. (A name outside the set never gets
      // this far: the loader refuses it.)
      {{}, "stop", V("host"), "", {}},
  };
  // No MX records, or a failing MX query, raise no null MX whatever the
  // policy.
  for (const char* policy : {"stop", "skip_domain", "continue"}) {
    cases.push_back({md,
                     policy,
                     V("host"),
                     "Germany",
                     {V("host") + "/MX", V("host") + "/A"}});
    cases.push_back({mdt,
                     policy,
                     "any.servfail.test",
                     "Testland",
                     {"any.servfail.test/MX", "any.servfail.test/A",
                      "any.servfail.test/AAAA"}});
  }

  for (const Case& c : cases) {
    std::string what = c.domain + " " + c.nullMx + " order";
    for (const std::string& token : c.order) what += " " + token;
    rules_.modes = {Mode(1, c.order, c.nullMx)};
    std::unique_ptr<dns::DnsClient> real = NewLoopbackClient();
    RecordingDnsClient dns(real.get());
    const CountryResolver resolver(&rules_, &dns, database_);
    EXPECT_EQ(resolver.ResolveCountry(c.domain, 1), c.country) << what;
    EXPECT_EQ(dns.Questions(), c.questions) << what;
  }
}

TEST_F(CountryResolverTest, ChoosesTheModeByIdElseTheFirst) {
  rules_.modes = {Mode(7, {"tld"}), Mode(9, {"mx"}, "stop"),
                  Mode(11, {"domain"})};
  struct Case {
    int32_t modeId;
    std::string country;
    std::vector<std::string> questions;
  };
  const std::string nullhost = V("nullhost");
  const std::vector<Case> cases = {
      {7, "Testland", {}},
      {9, "", {nullhost + "/MX"}},
      {11, "France", {nullhost + "/A"}},
      {42, "Testland", {}},
      {-1, "Testland", {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<dns::DnsClient> real = NewLoopbackClient();
    RecordingDnsClient dns(real.get());
    const CountryResolver resolver(&rules_, &dns, database_);
    EXPECT_EQ(resolver.ResolveCountry(nullhost, c.modeId), c.country)
        << c.modeId;
    EXPECT_EQ(dns.Questions(), c.questions) << c.modeId;
  }
}

TEST_F(CountryResolverTest, EmptyModeListGivesEmptyTextWithoutAnyStep) {
  rules_.modes.clear();
  // Were the empty result passed through the aliases, this one would match.
  rules_.tables.aliasMap[""] = "Nowhere";
  std::unique_ptr<dns::DnsClient> real = NewLoopbackClient();
  RecordingDnsClient dns(real.get());
  const CountryResolver resolver(&rules_, &dns, database_);
  for (const std::string& domain : {V("host"), std::string("a.co.uk")}) {
    EXPECT_EQ(resolver.ResolveCountry(domain, 0), "") << domain;
  }
  EXPECT_TRUE(dns.Questions().empty());
}

TEST_F(CountryResolverTest, EmptyResultIsNotPassedThroughTheAliases) {
  rules_.modes = {Mode(0, {"mx", "domain"}, "continue"),
                  Mode(1, {"mx", "domain", "tld"}, "continue")};
  rules_.tables.aliasMap[""] = "Nowhere";
  std::unique_ptr<dns::DnsClient> real = NewLoopbackClient();
  const CountryResolver resolver(&rules_, real.get(), database_);
  EXPECT_EQ(resolver.ResolveCountry(V("nocountry"), 0), "");
  EXPECT_EQ(resolver.ResolveCountry(V("nowhere"), 0), "");
  EXPECT_EQ(resolver.ResolveCountry(V("nocountry"), 1), "Testland");
}

TEST_F(CountryResolverTest, TldFirstModeThatMatchesSendsNoQuestion) {
  rules_.modes = {Mode(4, {"tld", "mx", "domain"}, "skip_domain")};
  std::unique_ptr<dns::DnsClient> dns = NewLoopbackClient();
  const CountryResolver resolver(&rules_, dns.get(), database_);
  const int64_t before = server_->QuestionsReceived();
  EXPECT_EQ(resolver.ResolveCountry(V("host"), 4), "Testland");
  EXPECT_EQ(resolver.ResolveCountry("EXAMPLE.DE", 4), "Germany");
  EXPECT_EQ(resolver.ResolveCountry("shop.co.uk", 4), "Britain");
  EXPECT_EQ(resolver.ResolveCountry("mail.example", 4), "Company Land");
  EXPECT_EQ(dns->Stats().queries, 0u);
  EXPECT_EQ(dns->Stats().sent, 0u);
  EXPECT_EQ(server_->QuestionsReceived(), before);
}

// Answers of each type stand for a fixed time from `t0`, whatever the zone
// says, so that a test can tell which answers a resolution used.
class FixedLifetimeDnsClient : public dns::DnsClient {
 public:
  FixedLifetimeDnsClient(dns::DnsClient* next,
                         std::chrono::steady_clock::time_point t0)
      : next_(next), t0_(t0) {}
  dns::DnsAnswer Query(const std::string& name, uint16_t type) override {
    dns::DnsAnswer answer = next_->Query(name, type);
    answer.expires =
        t0_ + std::chrono::seconds(type == dns::kDnsTypeMx ? 300 : 60);
    return answer;
  }
  dns::DnsClientStats Stats() const override { return next_->Stats(); }

 private:
  dns::DnsClient* next_;
  const std::chrono::steady_clock::time_point t0_;
};

// A country stands as long as the shortest-lived answer its resolution
// used, and for good when it used none; the loopback server's answers
// stand for their TTL from when they came.
TEST_F(CountryResolverTest, ACountryStandsAsLongAsTheAnswersItUsed) {
  using std::chrono::seconds;
  using Clock = std::chrono::steady_clock;
  rules_.modes = {Mode(0, {"mx", "domain", "tld"}, "stop"),
                  Mode(4, {"tld", "mx", "domain"}, "stop")};
  std::unique_ptr<dns::DnsClient> loopback = NewLoopbackClient();
  const Clock::time_point t0 = Clock::now();
  FixedLifetimeDnsClient fixed(loopback.get(), t0);
  const CountryResolver resolver(&rules_, &fixed, database_);
  ResolveNotes notes;
  // The MX answer (300 s) and the exchanger's addresses (60 s).
  EXPECT_EQ(resolver.ResolveCountry(V("order"), 0, &notes), "France");
  EXPECT_EQ(notes.reusableUntil, t0 + seconds(60));
  // The TLD decides first: nothing asked.
  notes = ResolveNotes();
  EXPECT_EQ(resolver.ResolveCountry("example.de", 4, &notes), "Germany");
  EXPECT_EQ(notes.reusableUntil, Clock::time_point::max());

  const CountryResolver real(&rules_, loopback.get(), database_);
  notes = ResolveNotes();
  const Clock::time_point before = Clock::now();
  EXPECT_EQ(real.ResolveCountry(V("order"), 0, &notes), "France");
  EXPECT_GT(notes.reusableUntil, before);
  EXPECT_LT(notes.reusableUntil, Clock::now() + seconds(86400 + 1));
}

TEST_F(CountryResolverTest, MissingDatabaseLeavesOnlyTld) {
  rules_.modes = {Mode(0, {"mx", "domain", "tld"}, "continue"),
                  Mode(1, {"mx", "domain"})};
  std::unique_ptr<dns::DnsClient> dns = NewLoopbackClient();
  const CountryResolver resolver(&rules_, dns.get(), nullptr);
  EXPECT_EQ(resolver.ResolveCountry(V("order"), 0), "Testland");
  EXPECT_EQ(resolver.ResolveCountry(V("host"), 0), "Testland");
  EXPECT_EQ(resolver.ResolveCountry(V("order"), 1), "");
  EXPECT_EQ(resolver.ResolveCountry(V("host"), 1), "");
  // The same without a DNS client at all.
  const CountryResolver offline(&rules_, nullptr, database_);
  EXPECT_EQ(offline.ResolveCountry(V("host"), 0), "Testland");
  EXPECT_EQ(offline.ResolveCountry(V("host"), 1), "");
}

TEST_F(CountryResolverTest, TldTokensInTableOrderIgnoringAsciiCase) {
  const CountryResolver resolver(&rules_, nullptr, nullptr);
  struct Case {
    std::string domain;
    std::string country;  // empty: not found
  };
  const std::vector<Case> cases = {
      {"example.de", "Germany"},
      {"EXAMPLE.DE", "Germany"},
      {"Mail.De", "Germany"},
      {"de", ""},           // the token without its dot
      {".de", "Germany"},   // the token itself
      {"xde", ""},          // not at a label boundary
      // A final dot names the same domain, as in DNS; one only.
      {"example.de.", "Germany"},
      {"EXAMPLE.DE.", "Germany"},
      {"de.", ""},
      {"example.de..", ""},
      // A token's own final dot is ignored alike.
      {"a.dot", "Dotland"},
      {"a.dot.", "Dotland"},
      {"example.dex", ""},
      // ".uk" stands first, so it wins over the longer ".co.uk".
      {"a.co.uk", "United Kingdom"},
      {"SHOP.CO.UK", "United Kingdom"},
      {"co.uk", "United Kingdom"},
      {"uk", ""},
      {"x.example", "Company Land"},
      {V("host"), "Testland"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string country = "(untouched)";
    const bool found = resolver.ResolveByTld(c.domain, &country);
    EXPECT_EQ(found, !c.country.empty()) << c.domain;
    EXPECT_EQ(country, found ? c.country : "(untouched)") << c.domain;
  }
}

TEST_F(CountryResolverTest, AliasesAreLookedUpOnceByAsciiLowerKey) {
  const CountryResolver resolver(&rules_, nullptr, nullptr);
  struct Case {
    std::string country;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Japan", "Nippon"},
      {"JAPAN", "Nippon"},
      {"japan", "Nippon"},
      // Its own alias applies, but a replacement is never looked up again.
      {"Nippon", "Zipangu"},
      {"NIPPON", "Zipangu"},
      {"United Kingdom", "Britain"},
      // Only ASCII letters lose their case: the UTF-8 "Ü" is not "ü".
      {"T\xc3\xbcrkiye", "Turkey"},
      {"T\xc3\xbcRKIYE", "Turkey"},
      {"T\xc3\x9crkiye", "T\xc3\x9crkiye"},
      {"Japan ", "Japan "},
      {"Germany", "Germany"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolver.ApplyAlias(c.country), c.expected) << c.country;
  }
}

// 200 threads resolve a mix of domains and modes through one resolver and
// one client. Every answer must equal the answer of a single thread, and
// every distinct question must reach the server once.
TEST_F(CountryResolverTest, ManyThreadsShareOneResolver) {
  rules_.modes = {Mode(0, {"mx", "domain", "tld"}, "skip_domain"),
                  Mode(1, {"domain", "tld"}), Mode(2, {"tld", "mx", "domain"}),
                  Mode(3, {"mx"}, "stop"),
                  Mode(4, {"mx", "domain"}, "continue")};
  // Names whose answers live long: positive answers and NXDOMAIN / no-data
  // answers with the zone's SOA. Failures are kept for 2 s only and would be
  // asked again during a slow run, so none is in the mix.
  const std::vector<std::string> labels = {
      "host",     "v6first",  "v4none", "nocountry", "twoaddr",
      "turkish",  "order",    "second", "deadnull",  "nullmx",
      "nullhost", "halfnull", "mixed",  "mailalias", "alias",
      "chain1",   "v4only",   "v6only", "nowhere",   "textonly"};
  std::vector<std::pair<std::string, int32_t>> work;
  for (const std::string& label : labels) {
    for (int32_t mode : {0, 1, 2, 3, 4}) work.emplace_back(V(label), mode);
  }
  // Names outside the served zones, only under a mode whose TLD step
  // answers first.
  for (const char* domain : {"EXAMPLE.DE", "shop.co.uk", "x.example"}) {
    work.emplace_back(domain, 2);
  }

  std::vector<std::string> expected;
  uint64_t distinctQuestions = 0;
  {
    std::unique_ptr<dns::DnsClient> real = NewLoopbackClient();
    RecordingDnsClient dns(real.get());
    const CountryResolver resolver(&rules_, &dns, database_);
    for (const auto& [domain, mode] : work) {
      expected.push_back(resolver.ResolveCountry(domain, mode));
    }
    const std::vector<std::string> asked = dns.Questions();
    distinctQuestions =
        std::set<std::string>(asked.begin(), asked.end()).size();
    ASSERT_EQ(real->Stats().sent, distinctQuestions);
  }
  // The mix covers found and not found, database and TLD names, aliases.
  const std::set<std::string> answers(expected.begin(), expected.end());
  for (const char* name : {"", "Germany", "France", "Nippon", "Turkey",
                           "Testland", "Britain", "Company Land"}) {
    EXPECT_EQ(answers.count(name), 1u) << name;
  }

  std::unique_ptr<dns::DnsClient> dns = NewLoopbackClient();
  const CountryResolver resolver(&rules_, dns.get(), database_);
  constexpr int kThreads = 200;
  std::vector<std::vector<std::string>> got(kThreads);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  const int64_t before = server_->QuestionsReceived();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::string>& mine = got[t];
      mine.resize(work.size());
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      // Every thread starts elsewhere in the list, so that different
      // questions overlap.
      for (size_t k = 0; k < work.size(); ++k) {
        const size_t i = (k + static_cast<size_t>(t) * 7) % work.size();
        mine[i] = resolver.ResolveCountry(work[i].first, work[i].second);
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < work.size(); ++i) {
      ASSERT_EQ(got[t][i], expected[i])
          << "thread " << t << ": " << work[i].first << " mode "
          << work[i].second;
    }
  }
  const dns::DnsClientStats stats = dns->Stats();
  EXPECT_EQ(stats.sent, distinctQuestions);
  EXPECT_GT(stats.cacheHits + stats.sharedWaits, stats.sent);
  // The server may see a question twice only when a datagram was lost and
  // c-ares asked again.
  const int64_t received = server_->QuestionsReceived() - before;
  EXPECT_GE(received, static_cast<int64_t>(distinctQuestions));
  EXPECT_LE(received, static_cast<int64_t>(distinctQuestions) + 5);
}

}  // namespace
}  // namespace velmora
