// ResolveHostCountry and ResolveByMx against the loopback Knot server and
// the country-test database; a fake client only where the exact order of an
// answer matters (Knot always serves an MX set sorted).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resolve/dns_lookups.h"
#include "resolve/dns_records.h"
#include "resolve/loopback_zone_test.h"
#include "resolve/recording_dns_client.h"
#include "rules/rule_steps.h"

namespace velmora {
namespace {

using dns::DnsAnswer;
using dns::DnsRecord;
using dns::DnsStatus;
using testing::Mx;
using testing::RecordingDnsClient;
using testing::V;

const std::string kGermany = "Germany";
const std::string kFrance = "France";
const std::string kJapan = "Japan";

// The lookup order that a pack's "address_order" and "mx_preference" with
// these names give.
LookupOrder Lookup(const std::vector<std::string>& addressOrder,
                   const std::string& mxPreference = "asc") {
  LookupOrder lookup;
  lookup.addressOrder.clear();
  for (const std::string& name : addressOrder) {
    lookup.addressOrder.push_back(AddressTypeNamed(name).value());
  }
  lookup.mxOrder = MxOrderNamed(mxPreference).value();
  return lookup;
}

class DnsResolversTest : public testing::LoopbackZoneAndDatabaseTest {
 protected:
  // A client of its own for every case, so that the questions recorded are
  // exactly the case's and nothing comes from an earlier case's cache.
  struct Session {
    std::unique_ptr<dns::DnsClient> real;
    std::unique_ptr<RecordingDnsClient> recording;
    LookupOrder lookup;
    DnsLookupContext Context() const {
      return DnsLookupContext{recording.get(), &lookup, database_};
    }
  };

  static Session NewSession(LookupOrder lookup = {}) {
    Session session;
    session.real = NewLoopbackClient();
    session.recording =
        std::make_unique<RecordingDnsClient>(session.real.get());
    session.lookup = std::move(lookup);
    return session;
  }
};

TEST_F(DnsResolversTest, HostCountryFollowsAddressOrder) {
  // Knot serves an A set in canonical order: the address without a country
  // comes first, so the walk has to go on to the second one.
  {
    Session s = NewSession();
    ASSERT_EQ(
        QueryAddressRecords(s.recording.get(), V("twoaddr"), dns::kDnsTypeA),
        (std::vector<std::string>{"100.64.2.1", "198.51.100.5"}));
  }
  const std::vector<std::string> a_aaaa = {"A", "AAAA"};
  const std::vector<std::string> aaaa_a = {"AAAA", "A"};
  struct Case {
    std::string host;
    std::vector<std::string> order;
    std::string country;  // empty: not found
    std::vector<std::string> questions;
  };
  const std::vector<Case> cases = {
      // A country from the first family ends the walk: no second query.
      {V("host"), a_aaaa, kGermany, {V("host") + "/A"}},
      {V("host"), aaaa_a, kJapan, {V("host") + "/AAAA"}},
      {V("v6first"), a_aaaa, kGermany, {V("v6first") + "/A"}},
      // No country in the first family: the second is asked afresh.
      {V("v6first"),
       aaaa_a,
       kGermany,
       {V("v6first") + "/AAAA", V("v6first") + "/A"}},
      {V("v4none"),
       a_aaaa,
       kJapan,
       {V("v4none") + "/A", V("v4none") + "/AAAA"}},
      {V("v4none"), aaaa_a, kJapan, {V("v4none") + "/AAAA"}},
      {V("v4only"),
       aaaa_a,
       kGermany,
       {V("v4only") + "/AAAA", V("v4only") + "/A"}},
      {V("nocountry"),
       a_aaaa,
       "",
       {V("nocountry") + "/A", V("nocountry") + "/AAAA"}},
      {V("twoaddr"), {"A"}, kFrance, {V("twoaddr") + "/A"}},
      {V("turkish"), {"A"}, "T\xc3\xbcrkiye", {V("turkish") + "/A"}},
      // CNAMEs in the answer are passed over; the target's addresses count.
      {V("alias"), aaaa_a, kJapan, {V("alias") + "/AAAA"}},
      {V("chain1"), a_aaaa, kGermany, {V("chain1") + "/A"}},
      {V("nowhere"), a_aaaa, "", {V("nowhere") + "/A", V("nowhere") + "/AAAA"}},
      {V("textonly"),
       a_aaaa,
       "",
       {V("textonly") + "/A", V("textonly") + "/AAAA"}},
      {"any.servfail.test",
       a_aaaa,
       "",
       {"any.servfail.test/A", "any.servfail.test/AAAA"}},
      // Nothing to ask: no query at all.
      {V("host"), {}, "", {}},
      // A type named twice is asked twice: the order is the pack's.
      {V("nocountry"),
       {"A", "A"},
       "",
       {V("nocountry") + "/A", V("nocountry") + "/A"}},
  };
  for (const Case& c : cases) {
    Session s = NewSession(Lookup(c.order));
    std::string country = "(untouched)";
    const bool found = ResolveHostCountry(s.Context(), c.host, &country);
    const std::string what =
        c.host + " order " + std::to_string(c.order.size());
    EXPECT_EQ(found, !c.country.empty()) << what;
    EXPECT_EQ(country, found ? c.country : "(untouched)") << what;
    EXPECT_EQ(s.recording->Questions(), c.questions) << what;
  }
}

TEST_F(DnsResolversTest, WithoutDatabaseNoAddressHasACountry) {
  Session s = NewSession();
  DnsLookupContext context = s.Context();
  context.database = nullptr;
  std::string country;
  EXPECT_FALSE(ResolveHostCountry(context, V("host"), &country));
  bool nullMx = true;
  EXPECT_FALSE(ResolveByMx(context, V("order"), &country, &nullMx));
  EXPECT_FALSE(nullMx);
  EXPECT_EQ(country, "");
}

TEST_F(DnsResolversTest, MailExchangersInPreferenceOrderWithNullMx) {
  struct Case {
    std::string domain;
    std::string preference;
    std::string country;  // empty: not found
    bool nullMx;
    std::vector<std::string> questions;
  };
  const std::string fr = V("fr.mx");
  const std::string jp = V("jp.mx");
  const std::string none = V("nocountry.mx");
  const std::vector<Case> cases = {
      {V("order"), "asc", kFrance, false, {V("order") + "/MX", fr + "/A"}},
      {V("order"),
       "desc",
       kJapan,
       false,
       {V("order") + "/MX", jp + "/A", jp + "/AAAA"}},
      // The first exchanger has no country, the second one has.
      {V("second"),
       "asc",
       kFrance,
       false,
       {V("second") + "/MX", none + "/A", none + "/AAAA", fr + "/A"}},
      {V("second"), "desc", kFrance, false, {V("second") + "/MX", fr + "/A"}},
      // A null MX alone: no address question at all.
      {V("nullmx"), "asc", "", true, {V("nullmx") + "/MX"}},
      // Behind an exchanger without a country, it is reached after it...
      {V("deadnull"),
       "asc",
       "",
       true,
       {V("deadnull") + "/MX", none + "/A", none + "/AAAA"}},
      {V("deadnull"), "desc", "", true, {V("deadnull") + "/MX"}},
      // ...and behind one with a country it is never reached.
      {V("halfnull"),
       "asc",
       kGermany,
       false,
       {V("halfnull") + "/MX", V("a.mx") + "/A"}},
      {V("halfnull"), "desc", "", true, {V("halfnull") + "/MX"}},
      // No MX records, no name, no answer: not found, and no null MX.
      {V("host"), "asc", "", false, {V("host") + "/MX"}},
      {V("nowhere"), "asc", "", false, {V("nowhere") + "/MX"}},
      {"any.servfail.test", "asc", "", false, {"any.servfail.test/MX"}},
  };
  for (const Case& c : cases) {
    Session s = NewSession(Lookup({"A", "AAAA"}, c.preference));
    std::string country = "(untouched)";
    bool nullMx = !c.nullMx;
    const bool found = ResolveByMx(s.Context(), c.domain, &country, &nullMx);
    const std::string what = c.domain + " " + c.preference;
    EXPECT_EQ(found, !c.country.empty()) << what;
    EXPECT_EQ(country, found ? c.country : "(untouched)") << what;
    EXPECT_EQ(nullMx, c.nullMx) << what;
    EXPECT_EQ(s.recording->Questions(), c.questions) << what;
  }
}

TEST_F(DnsResolversTest, MailExchangersThroughAnAlias) {
  Session s = NewSession();
  std::string country;
  bool nullMx = true;
  // mailalias is a CNAME of mixed, whose first exchangers (b, c) are in
  // Germany.
  EXPECT_TRUE(ResolveByMx(s.Context(), V("mailalias"), &country, &nullMx));
  EXPECT_EQ(country, kGermany);
  EXPECT_FALSE(nullMx);
  const std::vector<std::string> questions = s.recording->Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], V("mailalias") + "/MX");
  EXPECT_TRUE(questions[1] == V("b.mx") + "/A" ||
              questions[1] == V("c.mx") + "/A")
      << questions[1];
}

// Answers MX questions with a fixed record order, and every address
// question with an address that has no country, so that every exchanger is
// tried; remembers the questions.
class FixedOrderDnsClient : public dns::DnsClient {
 public:
  explicit FixedOrderDnsClient(std::vector<DnsRecord> mx)
      : mx_(std::move(mx)) {}
  DnsAnswer Query(const std::string& name, uint16_t type) override {
    questions_.push_back(testing::QuestionText(name, type));
    if (type == dns::kDnsTypeMx) return DnsAnswer{DnsStatus::kOk, mx_};
    DnsRecord address;
    address.type = type;
    address.address = type == dns::kDnsTypeA
                          ? std::string("\xcb\x00\x71\x05", 4)  // 203.0.113.5
                          : std::string("\x3f\xff", 2) + std::string(14, '\0');
    return DnsAnswer{DnsStatus::kOk, {address}};
  }
  dns::DnsClientStats Stats() const override { return {}; }
  std::vector<std::string> questions_;

 private:
  std::vector<DnsRecord> mx_;
};

TEST(ResolveByMxOrderTest, DescendingReversesTheWholeAscendingList) {
  const std::vector<DnsRecord> answer = {Mx(20, "a"), Mx(10, "b"), Mx(10, "c")};
  struct Case {
    std::string preference;
    std::vector<std::string> hosts;
  };
  const std::vector<Case> cases = {
      {"asc", {"b", "c", "a"}},
      {"desc", {"a", "c", "b"}},
  };
  CountryDatabase database(fixtures::CountryTestMmdb());
  for (const Case& c : cases) {
    FixedOrderDnsClient dns(answer);
    const LookupOrder lookup = Lookup({"A", "AAAA"}, c.preference);
    std::string country;
    bool nullMx = true;
    EXPECT_FALSE(ResolveByMx(DnsLookupContext{&dns, &lookup, &database},
                             "d.test", &country, &nullMx));
    EXPECT_FALSE(nullMx);
    std::vector<std::string> expected = {"d.test/MX"};
    for (const std::string& host : c.hosts) {
      expected.push_back(host + "/A");
      expected.push_back(host + "/AAAA");
    }
    EXPECT_EQ(dns.questions_, expected) << c.preference;
  }
}

}  // namespace
}  // namespace velmora
