#include "dns/dns_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::dns {
namespace {

// Writes DNS messages byte by byte, so that tests can also write wrong ones.
class Wire {
 public:
  // Header of a response with the given RCODE and section counts.
  Wire& Header(uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns,
               uint16_t ar = 0) {
    return U16(0x1234).U16(flags).U16(qd).U16(an).U16(ns).U16(ar);
  }
  Wire& U8(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  Wire& U16(uint16_t v) { return U8(v >> 8).U8(v & 0xff); }
  Wire& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xffff); }
  Wire& Raw(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  // Uncompressed name; "" or "." is the root.
  Wire& Name(const std::string& name) {
    size_t start = 0;
    while (start < name.size()) {
      size_t dot = name.find('.', start);
      if (dot == std::string::npos) dot = name.size();
      if (dot > start)
        U8(static_cast<uint8_t>(dot - start))
            .Raw(name.substr(start, dot - start));
      start = dot + 1;
    }
    return U8(0);
  }
  Wire& Pointer(uint16_t offset) { return U16(0xc000 | offset); }
  Wire& Question(const std::string& name, uint16_t type) {
    return Name(name).U16(type).U16(1);
  }
  // Owner as a pointer, then type, class IN, TTL and RDLENGTH.
  Wire& RecordHead(uint16_t owner, uint16_t type, uint32_t ttl,
                   uint16_t rdlength, uint16_t klass = 1) {
    return Pointer(owner).U16(type).U16(klass).U32(ttl).U16(rdlength);
  }
  size_t Size() const { return bytes_.size(); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

constexpr uint16_t kResponse = 0x8180;  // QR, RD, RA, NOERROR
constexpr uint16_t kQuestionName = 12;  // offset of the question's name

bool Parse(const std::string& bytes, ParsedDnsAnswer* out) {
  return ParseDnsAnswer(reinterpret_cast<const uint8_t*>(bytes.data()),
                        bytes.size(), out);
}

// alias.velmora.test CNAME host.velmora.test, then two A records of host.
Wire CnameChainThenA() {
  Wire w;
  w.Header(kResponse, 1, 3, 0).Question("alias.velmora.test", kDnsTypeA);
  // The CNAME's target: "host" then a pointer to "velmora.test" (offset 18).
  w.RecordHead(kQuestionName, kDnsTypeCname, 300, 7)
      .U8(4)
      .Raw("host")
      .Pointer(18);
  const uint16_t host = static_cast<uint16_t>(w.Size() - 7);
  w.RecordHead(host, kDnsTypeA, 60, 4).U8(192).U8(0).U8(2).U8(10);
  w.RecordHead(host, kDnsTypeA, 120, 4).U8(192).U8(0).U8(2).U8(11);
  return w;
}

TEST(DnsWireTest, KeepsCnameChainAndAddressesInAnswerOrder) {
  ParsedDnsAnswer parsed;
  ASSERT_TRUE(Parse(CnameChainThenA().Bytes(), &parsed));
  EXPECT_EQ(parsed.rcode, 0);
  ASSERT_EQ(parsed.records.size(), 3u);
  EXPECT_EQ(parsed.records[0].type, kDnsTypeCname);
  EXPECT_EQ(parsed.records[0].name, "host.velmora.test");
  EXPECT_EQ(parsed.records[1].type, kDnsTypeA);
  EXPECT_EQ(parsed.records[1].address, std::string("\xc0\x00\x02\x0a", 4));
  EXPECT_EQ(parsed.records[2].address, std::string("\xc0\x00\x02\x0b", 4));
  EXPECT_EQ(parsed.records[1].ttl, 60u);
  EXPECT_EQ(parsed.minAnswerTtl, 60u);
  EXPECT_FALSE(parsed.hasSoa);
}

Wire MxSetWithRoot() {
  Wire w;
  w.Header(kResponse, 1, 3, 0).Question("velmora.test", kDnsTypeMx);
  // 20 a.velmora.test, 10 root, 10 b.velmora.test: the order is kept.
  w.RecordHead(kQuestionName, kDnsTypeMx, 3600, 6)
      .U16(20)
      .U8(1)
      .Raw("a")
      .Pointer(kQuestionName);
  w.RecordHead(kQuestionName, kDnsTypeMx, 3600, 3).U16(10).U8(0);
  w.RecordHead(kQuestionName, kDnsTypeMx, 3600, 6)
      .U16(10)
      .U8(1)
      .Raw("b")
      .Pointer(kQuestionName);
  return w;
}

TEST(DnsWireTest, ReadsMxPreferencesAndTheRootAsDot) {
  ParsedDnsAnswer parsed;
  ASSERT_TRUE(Parse(MxSetWithRoot().Bytes(), &parsed));
  ASSERT_EQ(parsed.records.size(), 3u);
  EXPECT_EQ(parsed.records[0].name, "a.velmora.test");
  EXPECT_EQ(parsed.records[0].preference, 20);
  EXPECT_EQ(parsed.records[1].name, ".");
  EXPECT_EQ(parsed.records[1].preference, 10);
  EXPECT_EQ(parsed.records[2].name, "b.velmora.test");
}

TEST(DnsWireTest, ReadsAaaaAndPassesOverOtherTypesAndClasses) {
  Wire w;
  w.Header(kResponse, 1, 4, 0).Question("x.test", kDnsTypeAaaa);
  w.RecordHead(kQuestionName, 16 /* TXT */, 30, 3).U8(2).Raw("hi");
  w.RecordHead(kQuestionName, kDnsTypeAaaa, 40, 16)
      .Raw(std::string(15, '\0'))
      .U8(1);
  w.RecordHead(kQuestionName, kDnsTypeA, 50, 4, 3 /* CH */).U32(0x7f000001);
  w.RecordHead(kQuestionName, kDnsTypeAaaa, 50, 16)
      .Raw(std::string(16, '\x20'));
  ParsedDnsAnswer parsed;
  ASSERT_TRUE(Parse(w.Bytes(), &parsed));
  ASSERT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(parsed.records[0].type, kDnsTypeAaaa);
  EXPECT_EQ(parsed.records[0].address, std::string(15, '\0') + "\x01");
  EXPECT_EQ(parsed.records[1].address, std::string(16, '\x20'));
  // The skipped TXT record still counts for the lifetime of the answer.
  EXPECT_EQ(parsed.minAnswerTtl, 30u);
}

Wire NegativeAnswer(uint16_t flags, uint32_t soaTtl, uint32_t minimum) {
  Wire w;
  w.Header(flags, 1, 0, 1).Question("nx.velmora.test", kDnsTypeA);
  // The SOA's owner is velmora.test, at offset 15 in the question.
  w.RecordHead(15, 6, soaTtl, 2 + 2 + 20).Pointer(15).Pointer(15);
  w.U32(1).U32(3600).U32(600).U32(86400).U32(minimum);
  return w;
}

TEST(DnsWireTest, NegativeTtlIsTheSmallerOfSoaTtlAndMinimum) {
  struct Case {
    uint16_t flags;
    uint32_t soaTtl, minimum, expected;
    uint8_t rcode;
  };
  const Case cases[] = {
      {0x8183, 3600, 300, 300, 3},       // NXDOMAIN, MINIMUM smaller
      {0x8183, 60, 300, 60, 3},          // NXDOMAIN, SOA TTL smaller
      {0x8180, 900, 900, 900, 0},        // NODATA
      {0x8183, 0x80000001u, 300, 0, 3},  // top bit set: zero
  };
  for (const Case& c : cases) {
    ParsedDnsAnswer parsed;
    ASSERT_TRUE(
        Parse(NegativeAnswer(c.flags, c.soaTtl, c.minimum).Bytes(), &parsed));
    EXPECT_EQ(parsed.rcode, c.rcode);
    EXPECT_TRUE(parsed.records.empty());
    EXPECT_TRUE(parsed.hasSoa);
    EXPECT_EQ(parsed.negativeTtl, c.expected) << c.soaTtl << " " << c.minimum;
  }
}

TEST(DnsWireTest, ReadsTruncationAndServerFailureFlags) {
  Wire w;
  w.Header(0x8382, 1, 0, 0).Question("big.velmora.test", kDnsTypeMx);
  ParsedDnsAnswer parsed;
  ASSERT_TRUE(Parse(w.Bytes(), &parsed));
  EXPECT_TRUE(parsed.truncated);
  EXPECT_EQ(parsed.rcode, 2);
}

// Names are written as c-ares reads a question's name back: only a dot and
// a backslash inside a label are escaped, every other byte is itself. A
// name with a zero byte, which no question can carry, is left out.
TEST(DnsWireTest, NamesReadBackAsTheyWereWrittenOrAreLeftOut) {
  const struct {
    std::string label;
    std::string text;  // empty: the record is left out
  } cases[] = {
      {"a.b", "a\\.b"},
      {"a\\b", "a\\\\b"},
      {"sp ace\ttab\x01\x7f", "sp ace\ttab\x01\x7f"},
      {"\xC3\xA9\xFF", "\xC3\xA9\xFF"},
      {"032", "032"},  // digits, not an escape
      {std::string("n\0ul", 4), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Wire w;
    w.Header(kResponse, 1, 2, 0).Question("x.test", kDnsTypeMx);
    w.RecordHead(kQuestionName, kDnsTypeMx, 5,
                 static_cast<uint16_t>(2 + 1 + c.label.size() + 2))
        .U16(10)
        .U8(static_cast<uint8_t>(c.label.size()))
        .Raw(c.label)
        .Pointer(kQuestionName);
    w.RecordHead(kQuestionName, kDnsTypeMx, 5, 6)
        .U16(20)
        .U8(1)
        .Raw("b")
        .Pointer(kQuestionName);
    ParsedDnsAnswer parsed;
    ASSERT_TRUE(Parse(w.Bytes(), &parsed));
    std::vector<std::string> names;
    for (const DnsRecord& record : parsed.records) names.push_back(record.name);
    std::vector<std::string> expected;
    if (!c.text.empty()) expected.push_back(c.text + ".x.test");
    expected.push_back("b.x.test");
    EXPECT_EQ(names, expected);
  }
}

TEST(DnsWireTest, RejectsEveryTruncationOfAValidMessage) {
  for (const Wire& message :
       {CnameChainThenA(), MxSetWithRoot(), NegativeAnswer(0x8183, 60, 300)}) {
    const std::string& bytes = message.Bytes();
    ParsedDnsAnswer parsed;
    ASSERT_TRUE(Parse(bytes, &parsed));
    for (size_t length = 0; length < bytes.size(); ++length) {
      EXPECT_FALSE(Parse(bytes.substr(0, length), &parsed)) << length;
    }
  }
}

TEST(DnsWireTest, RejectsMalformedMessages) {
  struct Case {
    const char* what;
    Wire wire;
  };
  std::vector<Case> cases;
  {
    Wire w;  // a name pointing at itself
    w.Header(kResponse, 1, 0, 0).Pointer(kQuestionName).U16(1).U16(1);
    cases.push_back({"pointer to itself", w});
  }
  {
    Wire w;  // two names pointing at each other: the first points forward
    w.Header(kResponse, 1, 1, 0).Pointer(14).Pointer(12).U16(1).U16(1);
    cases.push_back({"pointer loop", w});
  }
  {
    Wire w;
    w.Header(kResponse, 1, 1, 0).Question("x.test", kDnsTypeA);
    w.RecordHead(kQuestionName, kDnsTypeA, 5, 5).U32(1).U8(0);
    cases.push_back({"A with five bytes", w});
  }
  {
    Wire w;
    w.Header(kResponse, 1, 1, 0).Question("x.test", kDnsTypeAaaa);
    w.RecordHead(kQuestionName, kDnsTypeAaaa, 5, 4).U32(1);
    cases.push_back({"AAAA with four bytes", w});
  }
  {
    Wire w;
    w.Header(kResponse, 1, 1, 0).Question("x.test", kDnsTypeA);
    w.RecordHead(kQuestionName, kDnsTypeA, 5, 40).U32(1);
    cases.push_back({"RDLENGTH past the end", w});
  }
  {
    Wire w;  // the exchange name runs on past RDLENGTH
    w.Header(kResponse, 1, 1, 0).Question("x.test", kDnsTypeMx);
    w.RecordHead(kQuestionName, kDnsTypeMx, 5, 4)
        .U16(10)
        .U8(1)
        .Raw("a")
        .Pointer(kQuestionName);
    cases.push_back({"MX name longer than its data", w});
  }
  {
    Wire w;  // the exchange name ends before RDLENGTH
    w.Header(kResponse, 1, 1, 0).Question("x.test", kDnsTypeMx);
    w.RecordHead(kQuestionName, kDnsTypeMx, 5, 5).U16(10).U8(0).U16(0);
    cases.push_back({"MX data longer than its name", w});
  }
  {
    Wire w;
    w.Header(kResponse, 1, 1, 0).Question("x.test", kDnsTypeMx);
    w.RecordHead(kQuestionName, kDnsTypeMx, 5, 2).U16(10);
    cases.push_back({"MX without a name", w});
  }
  {
    Wire w;  // label type 01 (extended) is not supported
    w.Header(kResponse, 1, 0, 0).U8(0x41).Raw("x").U8(0).U16(1).U16(1);
    cases.push_back({"extended label", w});
  }
  {
    Wire w;  // 5 labels of 63 bytes: 320 bytes on the wire
    w.Header(kResponse, 1, 0, 0);
    for (int i = 0; i < 5; ++i) w.U8(63).Raw(std::string(63, 'a'));
    w.U8(0).U16(1).U16(1);
    cases.push_back({"name over 255 bytes", w});
  }
  {
    Wire w;  // a long name through a pointer chain that grows past 255 bytes
    w.Header(kResponse, 2, 0, 0);
    w.U8(63).Raw(std::string(63, 'a')).U8(63).Raw(std::string(63, 'b')).U8(0);
    w.U16(1).U16(1);
    w.U8(63).Raw(std::string(63, 'c')).U8(63).Raw(std::string(63, 'd'));
    w.Pointer(kQuestionName).U16(1).U16(1);
    cases.push_back({"compressed name over 255 bytes", w});
  }
  {
    Wire w;
    w.Header(0x0100, 1, 0, 0).Question("x.test", kDnsTypeA);
    cases.push_back({"a question, not a response", w});
  }
  {
    Wire w;  // SOA whose fixed fields are cut short
    w.Header(0x8183, 1, 0, 1).Question("x.test", kDnsTypeA);
    w.RecordHead(14, 6, 60, 2 + 2 + 16)
        .Pointer(14)
        .Pointer(14)
        .U32(1)
        .U32(2)
        .U32(3)
        .U32(4);
    cases.push_back({"SOA without MINIMUM", w});
  }
  for (const Case& c : cases) {
    ParsedDnsAnswer parsed;
    EXPECT_FALSE(Parse(c.wire.Bytes(), &parsed)) << c.what;
  }
}

TEST(DnsWireTest, ReadNameFollowsPointersAndResumesAfterTheFirstOne) {
  Wire w;
  w.Header(kResponse, 0, 0, 0)
      .Name("mx.example.com")
      .U8(3)
      .Raw("www")
      .Pointer(15);
  const std::string& bytes = w.Bytes();
  size_t offset = 12 + 16;  // the second name: "www" then the pointer
  std::string name;
  ASSERT_TRUE(ReadDnsName(reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size(), &offset, &name));
  EXPECT_EQ(name, "www.example.com");
  EXPECT_EQ(offset, bytes.size());
}

}  // namespace
}  // namespace velmora::dns
