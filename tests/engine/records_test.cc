#include "engine/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(SplitFieldsTest, CutsAtEveryDelimiter) {
  struct Case {
    std::string text;
    std::string delimiter;
    bool keepEmpty;
    std::vector<std::string> pieces;
  } const cases[] = {
      {"", ",", true, {}},
      {"", ",", false, {}},
      {"abc", ",", true, {"abc"}},
      {"a,,b", ",", true, {"a", "", "b"}},
      {"a,,b", ",", false, {"a", "b"}},
      {",", ",", true, {"", ""}},
      {",", ",", false, {}},
      {",a,", ",", true, {"", "a", ""}},
      {"x--y----z", "--", true, {"x", "y", "", "z"}},
      {"x--y----z", "--", false, {"x", "y", "z"}},
      {"---", "--", true, {"", "-"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitFields(c.text, c.delimiter, c.keepEmpty), c.pieces)
        << "text: " << c.text << " delimiter: " << c.delimiter
        << " keepEmpty: " << c.keepEmpty;
  }
}

// One mail-list line: the address found in it, whether the worker counts it
// (an address with an at sign), the domain handed to the resolver, and the
// record written.
struct LineCase {
  std::string line;
  std::string address;
  bool counted;
  std::string domain;
  std::string record;
};

const LineCase kLines[] = {
    // An address alone is the address and the record, quotes included.
    {"user@example.com", "user@example.com", true, "example.com",
     "user@example.com"},
    {"\"user\"@example.com", "\"user\"@example.com", true, "example.com",
     "\"user\"@example.com"},
    // Angle brackets and spaces stay in the domain.
    {"John Doe <john@example.de>", "John Doe <john@example.de>", true,
     "example.de>", "John Doe <john@example.de>"},
    // A second at sign belongs to the domain.
    {"a@b@example.de", "a@b@example.de", true, "b@example.de",
     "a@b@example.de"},
    // An at sign at the end gives an empty domain, still counted.
    {"user@", "user@", true, "", "user@"},
    // No at sign and no comma: the line is the address, and is dropped.
    {"no address here", "no address here", false, "", ""},
    // Fields: the first non-empty one with an at sign, quotes removed there
    // only; the other fields and every comma stay as they were.
    {"Name,\"a@example.de\",more", "a@example.de", true, "example.de",
     "Name,a@example.de,more"},
    {",\"a@example.de\",Name", "a@example.de", true, "example.de",
     ",a@example.de,Name"},
    {"\"Doe, John\",\"j@example.de\"", "j@example.de", true, "example.de",
     "\"Doe, John\",j@example.de"},
    {"a@first.de,b@second.de", "a@first.de", true, "first.de",
     "a@first.de,b@second.de"},
    {"x,, \"c@example.de\" ,y", " c@example.de ", true, "example.de ",
     "x,, c@example.de ,y"},
    // Quotes after the at sign leave the domain too.
    {"n,\"x@exa\"mple.de\",y", "x@example.de", true, "example.de",
     "n,x@example.de,y"},
    // No field with an at sign: nothing, dropped.
    {"a,b,c", "", false, "", ""},
    {",,,", "", false, "", ""},
    // Multibyte text around the separators is left alone.
    {"J\xC3\xBCrgen,j\xC3\xBCrgen@b\xC3\xBC"
     "cher.de,\xE6\x9D\xB1\xE4\xBA\xAC",
     "j\xC3\xBCrgen@b\xC3\xBC"
     "cher.de",
     true,
     "b\xC3\xBC"
     "cher.de",
     "J\xC3\xBCrgen,j\xC3\xBCrgen@b\xC3\xBC"
     "cher.de,\xE6\x9D\xB1\xE4\xBA\xAC"},
    {"\xE5\xB1\xB1\xE7\x94\xB0@\xE4\xBE\x8B.jp",
     "\xE5\xB1\xB1\xE7\x94\xB0@\xE4\xBE\x8B.jp", true, "\xE4\xBE\x8B.jp",
     "\xE5\xB1\xB1\xE7\x94\xB0@\xE4\xBE\x8B.jp"},
};

TEST(RecordsTest, AddressDomainAndRecordOfEachLine) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE("line: " + c.line);
    EXPECT_EQ(ExtractAddress(c.line), c.address);
    const AddressField field = LocateAddress(c.line);
    EXPECT_EQ(AddressAt(c.line, field), c.address);
    std::string domain = "stale";
    const bool counted = DomainOf(c.address, &domain);
    EXPECT_EQ(counted, c.counted);
    // The worker's shortcut finds the same domain straight in the line.
    std::string inLine = "a longer stale text than any domain here";
    EXPECT_EQ(DomainOfLine(c.line, field, &inLine), c.counted);
    if (!counted) continue;
    EXPECT_EQ(domain, c.domain);
    EXPECT_EQ(inLine, c.domain);
    EXPECT_EQ(OutputRecord(c.line, field), c.record);
  }
}

}  // namespace
}  // namespace velmora
