// Why the resolver chain gave a domain its country, or none: the step that
// decided and what decided it, or each step's outcome, for every step and
// every reason, against the loopback server (and the same server behind a
// relay that answers names that do not exist) and the country-test
// database.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "resolve/country_resolver.h"
#include "resolve/loopback_zone_test.h"
#include "support/delay_proxy.h"

namespace velmora {
namespace {

using testing::V;

// No entry matches the test zone's names, so every walk that finds no
// country ends with the TLD step's outcome.
const char kRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [
    {"id": 0, "key": "mx-domain-tld", "label": "M", "order": ["mx", "domain", "tld"],
     "null_mx": "skip_domain"},
    {"id": 1, "key": "mx", "label": "X", "order": ["mx"], "null_mx": "stop"},
    {"id": 2, "key": "domain-tld", "label": "D", "order": ["domain", "tld"]},
    {"id": 3, "key": "tld", "label": "T", "order": ["tld"]}
  ],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ],
  "aliases": [{"from": "japan", "to": "Nippon"}]
})";

class ChainExplainTest : public testing::LoopbackZoneAndDatabaseTest {
 protected:
  void SetUp() override {
    LoopbackZoneAndDatabaseTest::SetUp();
    const Status applied = ApplyRulePack(kRulePack, &rules_);
    ASSERT_TRUE(applied.ok()) << applied.message();
  }

  ActiveRules rules_;
};

TEST_F(ChainExplainTest, EachStepAndEachReason) {
  // The test server behind a resolver that answers names that do not exist
  // with a German address; probed, as a run probes its servers.
  testing::DelayProxy liar;
  liar.SetRewriteNameErrors("192.0.2.77", "");
  ASSERT_TRUE(liar.Start(server_->Port(), std::chrono::milliseconds(0)))
      << liar.Error();
  dns::DnsClientOptions options;
  options.servers = {liar.Address()};
  std::unique_ptr<dns::DnsClient> lying;
  ASSERT_TRUE(dns::NewDnsClient(options, &lying).ok());
  lying->StartNameProbe();
  ASSERT_EQ(lying->NameProbe().rewriters.size(), 1u);
  std::unique_ptr<dns::DnsClient> honest = NewLoopbackClient();

  struct Case {
    int32_t mode;
    std::string domain;
    bool throughLiar;
    std::string country;
    std::string step;
    std::string detail;
  };
  const std::string none = "; tld: no token matches";
  const Case cases[] = {
      // A step decided.
      {0, V("order"), false, "France", "mx",
       V("fr.mx") + " 198.51.100.7"},
      {2, V("host"), false, "Germany", "domain", "192.0.2.10"},
      {2, V("v6only"), false, "Nippon", "domain",
       "2001:db8::20 (alias: Japan)"},
      {3, "shop.Example.DE", false, "Germany", "tld", ".de"},
      // No step did: each one's outcome.
      {0, V("dead"), false, "", "",
       "mx: no such domain; domain: no such domain" + none},
      {0, V("textonly"), false, "", "", "mx: no MX; domain: no address" + none},
      {0, V("nocountry"), false, "", "",
       "mx: no MX; domain: 203.0.113.30 not in the database" + none},
      {0, V("nullhost"), false, "", "", "mx: null MX (skip_domain)" + none},
      {1, V("nullmx"), false, "", "", "mx: null MX (stop)"},
      {0, V("deadnull"), false, "", "",
       "mx: " + V("nocountry.mx") +
           " 203.0.113.40 not in the database, null MX (skip_domain)" + none},
      {0, "any.servfail.test", false, "", "",
       "mx: no answer; domain: no answer" + none},
      // Believed, the made-up address would have been Germany's.
      {2, V("dead"), true, "", "",
       "domain: only addresses the server gives for names that do not "
       "exist" + none},
      {2, V("host"), true, "Germany", "domain", "192.0.2.10"},
  };
  const CountryResolver resolver(&rules_, nullptr, database_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    ResolveNotes notes;
    notes.explain = true;
    const std::string country = resolver.ResolveCountryWith(
        c.throughLiar ? lying.get() : honest.get(), c.domain, c.mode, &notes);
    EXPECT_EQ(country, c.country);
    EXPECT_EQ(DecidingStepName(notes.step), c.step);
    EXPECT_EQ(notes.detail, c.detail);
  }

  // Not asked for, not made.
  ResolveNotes quiet;
  EXPECT_EQ(resolver.ResolveCountryWith(honest.get(), V("order"), 0, &quiet),
            "France");
  EXPECT_EQ(quiet.step, DecidingStep::kNone);
  EXPECT_EQ(quiet.detail, "");
}

}  // namespace
}  // namespace velmora
