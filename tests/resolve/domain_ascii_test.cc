// Domains to the names they are asked by. On Windows the bytes go through
// the ANSI code page (UTF-8 by the test program's manifest, as by the
// product's) before IDNA sees them.

#include "resolve/domain_ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(DomainAsciiTest, ConvertsEverySpellingToOneAsciiName) {
  const std::string longLabel = [] {
    std::string label;
    for (int i = 0; i < 70; ++i) label += "\xC3\xBC";  // ü
    return label;
  }();
  const struct {
    const char* what;
    std::string domain;
    std::string ascii;  // empty: cannot be converted
  } cases[] = {
      {"Cyrillic", "пример.рф", "xn--e1afmkfd.xn--p1ai"},
      {"Cyrillic, upper case", "ПРИМЕР.РФ", "xn--e1afmkfd.xn--p1ai"},
      {"Cyrillic, mixed case", "Пример.Рф", "xn--e1afmkfd.xn--p1ai"},
      {"Chinese", "例子.中国", "xn--fsqu00a.xn--fiqs8s"},
      {"German umlaut, ASCII TLD in capitals", "Bücher.DE", "xn--bcher-kva.de"},
      // Non-transitional: the sharp s stays, it does not become "ss".
      {"German sharp s", "straße.de", "xn--strae-oqa.de"},
      {"full-width letters and dot", "ｂüｃｈｅｒ．ｄｅ", "xn--bcher-kva.de"},
      {"Latin with a Cyrillic a", "pаypal.com", "xn--pypal-4ve.com"},
      {"an A-label beside a U-label", "XN--E1AFMKFD.рф",
       "xn--e1afmkfd.xn--p1ai"},
      {"trailing dot", "пример.рф.", "xn--e1afmkfd.xn--p1ai."},
      // Not hostname characters, but nothing of the domain is dropped.
      {"a second at sign", "x@y.рф", "x@y.xn--p1ai"},
      {"emoji (IDNA 2008 refuses symbols)", "😀.com", ""},
      {"emoji beside letters", "i❤.ws", ""},
      {"invalid UTF-8", "b\xFF\xFE" "cher.de", ""},
      {"truncated UTF-8", "b\xC3", ""},
      {"UTF-8 of a surrogate", "\xED\xA0\x80.de", ""},
      {"label of 70 letters", longLabel + ".de", ""},
      {"hyphens in the third and fourth place", "ab--c.рф", ""},
      {"label beginning with a hyphen", "-ab.рф", ""},
      {"angle bracket left from a name", "пример.рф>", ""},
      {"zero byte", std::string("ü\0.de", 4), ""},
  };
  for (const auto& c : cases) {
    std::string ascii = "left over";
    const Status status = DomainToAscii(c.domain, &ascii);
    if (c.ascii.empty()) {
      EXPECT_FALSE(status.ok()) << c.what << ": " << ascii;
      EXPECT_FALSE(status.message().empty()) << c.what;
      EXPECT_EQ(ascii, c.domain) << c.what;
    } else {
      EXPECT_TRUE(status.ok()) << c.what << ": " << status.message();
      EXPECT_EQ(ascii, c.ascii) << c.what;
    }
  }
}

// Plain ASCII goes on exactly as it came, whatever it holds.
TEST(DomainAsciiTest, LeavesPlainAsciiAsItIs) {
  const std::string cases[] = {
      "",
      "example.de",
      "EXAMPLE.De",
      "xn--e1afmkfd.xn--p1ai",
      "XN--E1AFMKFD.XN--P1AI",
      "xn--zz.de",  // not even valid Punycode
      "a_b.de.",
      "example.de>",
      "ab--c.de",
      std::string(70, 'a') + ".de",
      std::string("a\0b.de", 6),
  };
  for (const std::string& domain : cases) {
    std::string ascii = "left over";
    EXPECT_TRUE(DomainToAscii(domain, &ascii).ok()) << domain;
    EXPECT_EQ(ascii, domain);
  }
}

}  // namespace
}  // namespace velmora
