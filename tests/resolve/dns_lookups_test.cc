/*
 * Checks how DNS answers become a sorted list of mail exchangers and a list of addresses as text.
 * QueryMxRecords and QueryAddressRecords take the client as a pointer, so the same calls run
 * against two sources. FixedDnsClient returns prepared answers, for cases that depend on exact
 * record order, malformed data or a chosen failure status. DnsLookupsServerTest gets a client for
 * the loopback server instead, which brings in real aliases, missing names and server failures.
 */
#include "resolve/dns_lookups.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resolve/dns_records.h"
#include "resolve/loopback_zone_test.h"

namespace velmora {
namespace {

using dns::DnsAnswer;
using dns::DnsRecord;
using dns::DnsStatus;
using testing::Address;
using testing::Cname;
using testing::Mx;

// Gives fixed answers, so that tests choose the exact order of records.
class FixedDnsClient : public dns::DnsClient {
 public:
  // A second call with the same name and type replaces the earlier answer.
  void Set(const std::string& name, uint16_t type, DnsAnswer answer) {
    answers_[{name, type}] = std::move(answer);
  }
  // Counts the question before looking it up, so unanswered ones count too. Names match byte for
  // byte, and a pair that was never set gives kNameError without records.
  DnsAnswer Query(const std::string& name, uint16_t type) override {
    ++asked_;
    auto it = answers_.find({name, type});
    return it == answers_.end() ? DnsAnswer{DnsStatus::kNameError, {}}
                                : it->second;
  }
  dns::DnsClientStats Stats() const override { return {}; }
  int asked_ = 0;

 private:
  std::map<std::pair<std::string, uint16_t>, DnsAnswer> answers_;
};

// Writes each record as "exchange/preference" in list order, so that one comparison covers names,
// preferences and sorting.
std::vector<std::string> Exchanges(const std::vector<MxRecord>& list) {
  std::vector<std::string> names;
  for (const MxRecord& mx : list) {
    names.push_back(mx.exchange + "/" + std::to_string(mx.preference));
  }
  return names;
}

// The sort has to be stable and unsigned. Read as signed 16-bit numbers, 0x8000 would be -32768
// and 65535 would be -1, which would put "mid" and "hi" ahead of "low".
TEST(QueryMxRecordsTest, SortsByUnsignedPreferenceKeepingAnswerOrderOfEquals) {
  struct Case {
    const char* what;
    std::vector<DnsRecord> records;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"20 a, 10 b, 10 c",
       {Mx(20, "a"), Mx(10, "b"), Mx(10, "c")},
       {"b/10", "c/10", "a/20"}},
      {"10 c before 10 b stays",
       {Mx(10, "c"), Mx(20, "a"), Mx(10, "b")},
       {"c/10", "b/10", "a/20"}},
      {"unsigned 16-bit",
       {Mx(65535, "hi"), Mx(0x8000, "mid"), Mx(0x7fff, "low")},
       {"low/32767", "mid/32768", "hi/65535"}},
      {"null MX behind a host", {Mx(20, "."), Mx(10, "a")}, {"a/10", "./20"}},
      {"CNAME passed over", {Cname("real"), Mx(5, "x")}, {"x/5"}},
  };
  for (const Case& c : cases) {
    FixedDnsClient dns;
    dns.Set("d.test", dns::kDnsTypeMx, DnsAnswer{DnsStatus::kOk, c.records});
    EXPECT_EQ(Exchanges(QueryMxRecords(&dns, "d.test")), c.expected) << c.what;
  }
}

TEST(QueryMxRecordsTest, EveryFailureIsAnEmptyList) {
  for (DnsStatus status : {DnsStatus::kNameError, DnsStatus::kServerFailure,
                           DnsStatus::kTimeout, DnsStatus::kOtherFailure}) {
    FixedDnsClient dns;
    // The failed answer still carries an MX record, so an empty result shows that the status
    // decides and not the lack of records.
    dns.Set("d.test", dns::kDnsTypeMx, DnsAnswer{status, {Mx(10, "a")}});
    EXPECT_TRUE(QueryMxRecords(&dns, "d.test").empty());
  }
  // A null client is allowed and counts as one more failure.
  EXPECT_TRUE(QueryMxRecords(nullptr, "d.test").empty());
}

TEST(QueryAddressRecordsTest, TakesOnlyTheAskedTypeAsText) {
  // The explicit lengths are needed because the addresses contain zero bytes; without the 16 this
  // string would end after four.
  const std::string v6(
      "\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 16);
  const std::string mapped(
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xc0\x00\x02\x01", 16);
  FixedDnsClient dns;
  dns.Set(
      "h.test", dns::kDnsTypeA,
      DnsAnswer{DnsStatus::kOk,
                {Cname("x.test"),
                 Address(dns::kDnsTypeA, std::string("\xff\x00\x02\x7f", 4)),
                 Address(dns::kDnsTypeAaaa, v6),
                 Address(dns::kDnsTypeA, std::string("\x0a\x00\x00", 3)),
                 Address(dns::kDnsTypeA, std::string("\x00\x00\x00\x00", 4))}});
  dns.Set(
      "h.test", dns::kDnsTypeAaaa,
      DnsAnswer{DnsStatus::kOk,
                {Address(dns::kDnsTypeAaaa, mapped),
                 Address(dns::kDnsTypeA, std::string("\x01\x02\x03\x04", 4)),
                 Address(dns::kDnsTypeAaaa, v6)}});
  EXPECT_EQ(QueryAddressRecords(&dns, "h.test", dns::kDnsTypeA),
            (std::vector<std::string>{"255.0.2.127", "0.0.0.0"}));
  EXPECT_EQ(QueryAddressRecords(&dns, "h.test", dns::kDnsTypeAaaa),
            (std::vector<std::string>{"::ffff:192.0.2.1", "2001:db8::1"}));
  // Any other type is no address question at all.
  EXPECT_TRUE(QueryAddressRecords(&dns, "h.test", dns::kDnsTypeMx).empty());
  // Only the A and AAAA calls reached the client; the MX type was turned away before a question
  // was sent.
  EXPECT_EQ(dns.asked_, 2);
}

class DnsLookupsServerTest : public testing::LoopbackZoneTest {
 protected:
  void SetUp() override {
    LoopbackZoneTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // client would be made after a failed setup.
    if (HasFatalFailure()) return;
    dns_ = NewLoopbackClient();
    ASSERT_NE(dns_, nullptr);
  }
  std::unique_ptr<dns::DnsClient> dns_;
};

TEST_F(DnsLookupsServerTest, MailExchangersComeSortedByPreference) {
  const std::vector<MxRecord> mixed =
      QueryMxRecords(dns_.get(), "mixed.velmora.test");
  // Stops the test before the indexing below if the size is wrong.
  ASSERT_EQ(mixed.size(), 3u);
  // b and c share preference 10; the server's order between them is kept.
  EXPECT_EQ(mixed[0].preference, 10);
  EXPECT_EQ(mixed[1].preference, 10);
  EXPECT_EQ(mixed[2].exchange + "/" + std::to_string(mixed[2].preference),
            "a.mx.velmora.test/20");
  // The order of b and c is up to the server, so it is read from an unsorted answer instead of
  // being written down here. This needs both answers to list the two in the same order.
  const dns::DnsAnswer raw = dns_->Query("mixed.velmora.test", dns::kDnsTypeMx);
  std::vector<std::string> tens;
  for (const DnsRecord& r : raw.records) {
    if (r.preference == 10) tens.push_back(r.name);
  }
  EXPECT_EQ((std::vector<std::string>{mixed[0].exchange, mixed[1].exchange}),
            tens);

  // A null MX is not filtered out: it stays in the list as "." and is sorted by its preference
  // like the others.
  EXPECT_EQ(Exchanges(QueryMxRecords(dns_.get(), "nullmx.velmora.test")),
            (std::vector<std::string>{"./0"}));
  EXPECT_EQ(Exchanges(QueryMxRecords(dns_.get(), "halfnull.velmora.test")),
            (std::vector<std::string>{"a.mx.velmora.test/10", "./20"}));
  // Through a CNAME: the MX records of the target, the CNAME passed over.
  EXPECT_EQ(Exchanges(QueryMxRecords(dns_.get(), "mailalias.velmora.test")),
            Exchanges(mixed));
  EXPECT_EQ(QueryMxRecords(dns_.get(), "big.velmora.test").size(), 40u);
}

// An exchanger is asked under exactly the name the answer gave, whatever
// bytes it holds; one with a zero byte, which no question can carry, is
// left out rather than asked cut short (the decoys hold those names).
TEST_F(DnsLookupsServerTest, ExchangersWithOddBytesAreAskedAsTheAnswerWroteThem) {
  // In the first row the C++ escapes stand for the text a\.b\\c, where the backslashes keep a dot
  // and a backslash inside one label. The second row holds a space, a tab and the raw byte C8
  // unescaped.
  const struct {
    const char* domain;
    std::vector<std::string> exchangers;
    std::string address;  // of the first exchanger
  } cases[] = {
      {"oddmx1.velmora.test", {"a\\.b\\\\c.odd.velmora.test/10"}, "192.0.2.51"},
      {"oddmx2.velmora.test",
       {"sp ace\ttab\xC8.odd.velmora.test/10"},
       "192.0.2.52"},
      {"oddmx3.velmora.test", {"plain.odd.velmora.test/20"}, "192.0.2.53"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    const std::vector<MxRecord> exchangers =
        QueryMxRecords(dns_.get(), c.domain);
    EXPECT_EQ(Exchanges(exchangers), c.exchangers);
    ASSERT_FALSE(exchangers.empty());
    EXPECT_EQ(QueryAddressRecords(dns_.get(), exchangers[0].exchange,
                                  dns::kDnsTypeA),
              (std::vector<std::string>{c.address}));
  }
}

// A missing type, a missing name and a server failure all give the same empty list, so a caller
// cannot tell them apart. Aliases give the addresses of their target, also through a chain.
TEST_F(DnsLookupsServerTest, AddressesOfTheAskedTypeOnly) {
  struct Case {
    const char* name;
    uint16_t type;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"host.velmora.test", dns::kDnsTypeA, {"192.0.2.10", "192.0.2.11"}},
      {"host.velmora.test",
       dns::kDnsTypeAaaa,
       {"2001:db8::10", "2001:db8::11"}},
      {"alias.velmora.test", dns::kDnsTypeA, {"192.0.2.10", "192.0.2.11"}},
      {"chain1.velmora.test", dns::kDnsTypeA, {"192.0.2.30"}},
      {"chain1.velmora.test", dns::kDnsTypeAaaa, {"2001:db8::30"}},
      {"v4only.velmora.test", dns::kDnsTypeAaaa, {}},
      {"v6only.velmora.test", dns::kDnsTypeA, {}},
      {"nowhere.velmora.test", dns::kDnsTypeA, {}},
      {"any.servfail.test", dns::kDnsTypeA, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryAddressRecords(dns_.get(), c.name, c.type), c.expected)
        << c.name << " type " << c.type;
  }
  EXPECT_TRUE(QueryMxRecords(dns_.get(), "nowhere.velmora.test").empty());
  // This host has addresses but no MX records; QueryMxRecords does not offer the host itself as an
  // exchanger.
  EXPECT_TRUE(QueryMxRecords(dns_.get(), "host.velmora.test").empty());
}

}  // namespace
}  // namespace velmora
