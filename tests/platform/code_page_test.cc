#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

std::string RoundTrip(const std::string& utf8) {
  return Utf16ToAnsi(Utf8ToUtf16(utf8));
}

TEST(CodePageTest, WellFormedTextSurvivesUnchanged) {
  const std::string cases[] = {
      "",
      "plain ascii",
      "C\xC3\xB4te d'Ivoire",              // two-byte letter
      "\xE2\x82\xAC",                      // euro sign, three bytes
      "\xF0\x9F\x98\x80",                  // emoji, surrogate pair in UTF-16
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : cases) EXPECT_EQ(RoundTrip(text), text);
}

TEST(CodePageTest, MalformedSequencesBecomeReplacementCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\xFF" "b", "a" + kFffd + "b"},                 // never a lead byte
      {"\x80", kFffd},                                  // lone continuation
      {"\xC3", kFffd},                                  // truncated at the end
      {"\xC3(", kFffd + "("},                           // bad continuation kept
      {"\xC0\xAF", kFffd + kFffd},                      // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},          // encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xE2\x82", kFffd},                              // truncated three-byte
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.in), c.out) << c.in;
}

TEST(CodePageTest, UnpairedSurrogatesEncodeAsReplacement) {
  EXPECT_EQ(Utf16ToAnsi(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToAnsi(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(CodePageTest, Utf8ToAnsiReplacesWhatIsMalformed) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"C\xC3\xB4te", "C\xC3\xB4te"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"\xC3", kFffd},
      {"\xED\xB8\x80", kFffd + kFffd + kFffd},  // a surrogate in UTF-8 form
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.in), c.out) << c.in;
}

// Nothing is replaced on the way back: text that is not valid in the 8-bit
// encoding (UTF-8 here and, by the manifest, on Windows) fails.
TEST(CodePageTest, AnsiToUtf8IsStrict) {
  const struct {
    std::string in;
    bool ok;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"C\xC3\xB4te", true},
      {"\xF0\x9F\x98\x80", true},
      {std::string("a\0b", 3), true},
      {"a\xFF" "b", false},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) {
    std::string utf8 = "left over";
    EXPECT_EQ(AnsiToUtf8(c.in, &utf8), c.ok) << c.in;
    EXPECT_EQ(IsWellFormedUtf8(c.in), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(utf8, c.in);
    }
  }
}

}  // namespace
}  // namespace velmora::platform
