/*
 * Checks the text made by JsonQuote and JsonWriter, both against exact expected strings and by
 * reading it back with ParseJson. Quoting is tried on a table of chosen cases and then on random
 * bytes, where WellFormedUtf8 judges the result independently of the quoting code. The writer
 * tests chain calls on one JsonWriter, close what they opened and then compare Text().
 */
#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "rules/json.h"

namespace velmora::platform {
namespace {

TEST(JsonQuoteTest, EscapesWhatJsonRequiresAndKeepsUtf8) {
  struct Case {
    const char* what;
    // A std::string, so that a case can hold a NUL byte; its length is then given explicitly.
    std::string in;
    std::string out;
  } const cases[] = {
      {"plain", "Germany", "\"Germany\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4),
       "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"two-byte UTF-8", "C\xc3\xb4te d'Ivoire", "\"C\xc3\xb4te d'Ivoire\""},
      {"three-byte UTF-8", "\xd1\x80\xd1\x84 \xe2\x82\xac", "\"\xd1\x80\xd1\x84 \xe2\x82\xac\""},
      {"four-byte UTF-8", "\xf0\x9f\x8c\x8d", "\"\xf0\x9f\x8c\x8d\""},
      {"largest code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
      // Bytes outside well-formed UTF-8 become Latin-1 characters.
      {"Windows-1252 e acute", "Caf\xe9.txt", "\"Caf\\u00e9.txt\""},
      {"lone continuation", "\x80", "\"\\u0080\""},
      {"overlong slash", "\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"overlong three-byte", "\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},
      {"surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80",
       "\"\\u00f4\\u0090\\u0080\\u0080\""},
      {"never a lead byte", "\xf5\xff", "\"\\u00f5\\u00ff\""},
      {"cut short at the end", "ab\xe2\x82", "\"ab\\u00e2\\u0082\""},
      {"cut short by ASCII", "\xe2\x82z", "\"\\u00e2\\u0082z\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each byte of a malformed sequence gets an escape of its own: E2 82 before "z" gives two
    // escapes, and the "z" is kept.
    EXPECT_EQ(JsonQuote(c.in), c.out);
  }
}

// Whether `text` is well-formed UTF-8, worked out from the code points
// (their least value for each length, the surrogates, the last code point).
bool WellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    uint32_t point = lead, least = 0;
    // Tested from the highest lead down, so each branch needs only a lower bound. F5 to F7 pass as
    // four-byte leads here and fail later by their code point: F5 gives at least 0x140000.
    if (lead >= 0xF8) {
      return false;
    } else if (lead >= 0xF0) {
      length = 4, point = lead & 0x07, least = 0x10000;
    } else if (lead >= 0xE0) {
      length = 3, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xC0) {
      length = 2, point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0x80) {
      // 80 to BF only continue a sequence and cannot start one.
      return false;
    }
    // Must come before the loop, which reads up to length - 1 bytes past the lead.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    // Too small a point means an overlong form: C0 AF gives 0x2F, below the 0x80 that two bytes
    // must reach. F4 90 80 80 gives 0x110000, past the last code point.
    if (point < least || point > 0x10FFFF) return false;
    // ED A0 80 gives 0xD800, the first surrogate.
    if (point >= 0xD800 && point <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

// Whatever the bytes, the reader gets well-formed UTF-8 back: the text
// itself when it was well-formed already, and a string that has been
// through once comes back unchanged.
TEST(JsonQuoteTest, AnyBytesGiveAStringThatReadsBack) {
  // A fixed seed, so a failing text comes up again on the next run.
  std::mt19937 random(12345);
  auto roundTrip = [](const std::string& text, std::string* back) {
    JsonValue value;
    std::string error;
    if (!ParseJson(JsonQuote(text), &value, &error)) return false;
    if (value.kind != JsonKind::String) return false;
    *back = value.stringValue;
    return true;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string text(1 + random() % 12, '\0');
    // Mostly bytes of multibyte sequences, so well-formed ones come up too.
    for (char& c : text) {
      const uint32_t r = random();
      // One byte in four takes any value; the others fall in 80 to F4, since the remainder is at
      // most 0x74. The low bits of r make the choice and higher ones the value, so the two do not
      // depend on each other.
      c = static_cast<char>(r % 4 == 0 ? r >> 8 : 0x80 | (r >> 8) % 0x75);
    }
    std::string once, twice;
    ASSERT_TRUE(roundTrip(text, &once)) << ::testing::PrintToString(text);
    ASSERT_TRUE(WellFormedUtf8(once)) << ::testing::PrintToString(text);
    if (WellFormedUtf8(text)) {
      ASSERT_EQ(once, text);
    }
    ASSERT_TRUE(roundTrip(once, &twice));
    // A lone E9 is escaped as U+00E9 and reads back as C3 A9; the second pass must leave those two
    // bytes alone.
    ASSERT_EQ(twice, once) << ::testing::PrintToString(text);
  }
}

// Empty arrays and objects stay on one line, others put each member on its own, and the text ends
// with a line feed. The count is the largest 64-bit unsigned value, which a signed or
// floating-point path would spoil.
TEST(JsonWriterTest, NestedDocumentIsIndentedAndComplete) {
  JsonWriter json;
  json.BeginObject()
      .Key("name")
      .String("run")
      .Key("empty")
      .BeginArray()
      .EndArray()
      .Key("rows")
      .BeginArray()
      .BeginObject()
      .Key("count")
      .UInt(18446744073709551615u)
      .Key("delta")
      .Int(-3)
      .EndObject()
      .Null()
      .EndArray()
      .Key("ok")
      .Bool(true)
      .Key("none")
      .BeginObject()
      .EndObject()
      .EndObject();
  EXPECT_EQ(json.Text(),
            "{\n"
            "  \"name\": \"run\",\n"
            "  \"empty\": [],\n"
            "  \"rows\": [\n"
            "    {\n"
            "      \"count\": 18446744073709551615,\n"
            "      \"delta\": -3\n"
            "    },\n"
            "    null\n"
            "  ],\n"
            "  \"ok\": true,\n"
            "  \"none\": {}\n"
            "}\n");
  JsonValue value;
  std::string error;
  // Asks only that the reader accepts the document; the values are covered by the exact text
  // above.
  EXPECT_TRUE(ParseJson(json.Text(), &value, &error)) << error;
}

TEST(JsonWriterTest, FixedNumbersIgnoreTheLocaleAndRefuseNonFinite) {
  // A locale with a decimal comma, where the system has one.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // Where the locale is missing, setlocale returns null and changes nothing, and the test runs on
  // under the current one.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  JsonWriter json;
  // JSON has no NaN or infinity, so both are written as null and the array keeps its length.
  json.BeginArray()
      .Fixed(33.333, 1)
      .Fixed(0.05, 1)
      .Fixed(2.5, 0)
      .Fixed(-0.25, 2)
      .Fixed(1e6, 3)
      .Fixed(std::nan(""), 1)
      .Fixed(std::numeric_limits<double>::infinity(), 1)
      .EndArray();
  // The locale belongs to the whole process and would reach later tests. The old name was copied
  // because a later setlocale call may overwrite the string it returned.
  std::setlocale(LC_NUMERIC, before.c_str());
  // 0.05 is stored just above a half tenth, 2.5 exactly halfway: rounded
  // as printf rounds the stored value.
  EXPECT_EQ(json.Text(),
            "[\n  33.3,\n  0.1,\n  2,\n  -0.25,\n  1000000.000,\n  null,\n"
            "  null\n]\n")
      << (comma ? "under de_DE" : "");
}

}  // namespace
}  // namespace velmora::platform
