/*
 * Checks the byte-level text helpers and FormatInt, mostly through tables of input and expected
 * output. The helpers work on UTF-8 in std::string, so the rows probe where an ASCII rule meets a
 * multi-byte character, and some carry zero bytes with an explicit length.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/number_format.h"

namespace velmora {
namespace {

// Goes through all 256 byte values, for both the string and the single-character form. 'A' is 65
// and becomes 97, 'a'; bytes from 128 up must stay, or the parts of a UTF-8 character would be
// damaged.
TEST(TextTest, AsciiLowerFoldsOnlyAToZ) {
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    const char out = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : in;
    EXPECT_EQ(AsciiLower(std::string(1, in)), std::string(1, out))
        << "byte " << b;
    EXPECT_EQ(AsciiLower(in), out) << "byte " << b;
  }
  EXPECT_EQ(AsciiLower("\xC3\x96sterREICH"), "\xC3\x96sterreich");
  // The length keeps the zero byte and the B after it in the string, which shows that folding does
  // not stop at a zero.
  EXPECT_EQ(AsciiLower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(TextTest, EqualsIgnoringAsciiCase) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"ThreadCount", "threadcount", true},
      {"ThreadCount", "ThreadCounts", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by 32 but are no letters
      {"\xC3\x96", "\xC3\xB6", false},  // only ASCII letters fold
      {std::string("A\0", 2), std::string("a\0", 2), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
}

TEST(TextTest, TrimRemovesOnlyTheBlanksAtBothEnds) {
  const struct {
    std::string text;
    // The set of characters to strip, not a sequence: with " \t\r" the text " key \f" loses its
    // leading space but keeps the form feed, which also shields the space before it.
    std::string blanks;
    std::string trimmed;
  } cases[] = {
      {"\t   user@example.com\r", std::string(kAsciiSpace), "user@example.com"},
      {" \v\f a b \n", std::string(kAsciiSpace), "a b"},
      {"   ", std::string(kAsciiSpace), ""},
      {"", std::string(kAsciiSpace), ""},
      {"\xC2\xA0x\xC2\xA0", std::string(kAsciiSpace), "\xC2\xA0x\xC2\xA0"},
      {"inner\t\rspace", std::string(kAsciiSpace), "inner\t\rspace"},
      {" key \f", " \t\r", "key \f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << "text: " << c.text;
    // TrimInPlace takes no set of its own, so it is compared just for the rows that use
    // kAsciiSpace.
    if (c.blanks == kAsciiSpace) {
      std::string inPlace = c.text;
      TrimInPlace(&inPlace);
      EXPECT_EQ(inPlace, c.trimmed) << "text: " << c.text;
    }
  }
}

// The rows sit on both sides of each change in length: 0x7F takes one byte and 0x80 two, 0x7FF two
// and 0x800 three, 0xFFFF three and 0x10000 four.
TEST(TextTest, AppendUtf8AtEachLengthsBounds) {
  const struct {
    uint32_t cp;
    std::string utf8;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // Starts non-empty to prove that the bytes are added after existing text instead of replacing
    // it.
    std::string out = "x";
    AppendUtf8(c.cp, &out);
    EXPECT_EQ(out, "x" + c.utf8) << "U+" << std::hex << c.cp;
  }
}

// A C1 control takes two bytes in UTF-8 but yields one replacement, so "a\xC2\x85" becomes "a_".
// In "\xC2\x7F" the second byte is no continuation, so the \xC2 stays and just the 0x7F is
// replaced.
TEST(TextTest, ControlCharactersAreFoundAndReplaced) {
  const struct {
    std::string text;
    bool holds;
    std::string replaced;  // with '_'
  } cases[] = {
      {"Germany", false, "Germany"},
      {"", false, ""},
      {"Evil\tGermany\nFake", true, "Evil_Germany_Fake"},
      {"\x1b[31mRed", true, "_[31mRed"},
      {std::string("Nul\0x", 5), true, "Nul_x"},
      {"Del\x7f", true, "Del_"},
      {"\x1f \x20", true, "_  "},
      // C1 controls as UTF-8 write them: one character, one replacement.
      {"a\xC2\x85" "b\xC2\x9B" "c", true, "a_b_c"},
      {"\xC2\x80\xC2\x9F", true, "__"},
      // Neighbours of the C1 range and other characters stay.
      {"\xC2\xA0\xC2\x7F", true, "\xC2\xA0\xC2_"},
      {"\xC3\x85sterreich \xE2\x80\x8B", false, "\xC3\x85sterreich \xE2\x80\x8B"},
      {"\xC2", false, "\xC2"},  // a lead byte at the very end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HoldsControl(c.text), c.holds) << c.text;
    EXPECT_EQ(ReplaceControls(c.text, '_'), c.replaced) << c.text;
  }
  EXPECT_EQ(ReplaceControls("Evil\tGermany", ' '), "Evil Germany");
}

TEST(NumberFormatTest, FormatIntWritesPlainDigits) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(-12), "-12");
  EXPECT_EQ(FormatInt(1000000), "1000000");
  // The smallest value has no positive counterpart in int64_t, so negating it before writing the
  // digits would overflow.
  EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::min()),
            "-9223372036854775808");
  EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::max()),
            "9223372036854775807");
}

}  // namespace
}  // namespace velmora
