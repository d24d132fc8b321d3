/*
 * Pins the exact text that JsonQuote and JsonWriter produce. A table sends single strings through
 * JsonQuote, while the writer tests chain calls on one JsonWriter and compare Text() with the
 * whole expected document, so a change in escaping, indentation or rounding shows up here.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace velmora {
namespace {

TEST(JsonQuoteTest, EscapesWhatJsonRequiresAndKeepsUtf8) {
  struct Case {
    const char* what;
    // A std::string rather than a pointer, so that a row can carry a zero byte by giving its
    // length.
    std::string in;
    std::string out;
  } const cases[] = {
      {"plain", "Germany", "\"Germany\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4),
       "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"C1 controls, the same code points escaped", "a\xc2\x85" "b\xc2\x9b\xc2\xa0",
       "\"a\\u0085b\\u009b\xc2\xa0\""},
      {"two-byte UTF-8", "C\xc3\xb4te d'Ivoire", "\"C\xc3\xb4te d'Ivoire\""},
      {"three-byte UTF-8", "\xd1\x80\xd1\x84 \xe2\x82\xac",
       "\"\xd1\x80\xd1\x84 \xe2\x82\xac\""},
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
    EXPECT_EQ(JsonQuote(c.in), c.out);
  }
}

// Each level indents by two more spaces, an empty array or object stays on one line, and the text
// ends in a newline. The count is 2^64 - 1, too large for a signed 64-bit integer.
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
}

TEST(JsonWriterTest, FixedNumbersIgnoreTheLocaleAndRefuseNonFinite) {
  // A locale with a decimal comma, where the system has one.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // Null when the system lacks this locale; the numbers are then written under the current one.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  JsonWriter json;
  json.BeginArray()
      .Fixed(33.333, 1)
      .Fixed(0.05, 1)
      .Fixed(2.5, 0)
      .Fixed(-0.25, 2)
      .Fixed(1e6, 3)
      .Fixed(std::nan(""), 1)
      .Fixed(std::numeric_limits<double>::infinity(), 1)
      .EndArray();
  // The locale belongs to the whole process, so later tests would inherit the comma if it were not
  // put back.
  std::setlocale(LC_NUMERIC, before.c_str());
  // 0.05 is stored just above a half tenth, 2.5 exactly halfway: rounded
  // as printf rounds the stored value.
  EXPECT_EQ(json.Text(),
            "[\n  33.3,\n  0.1,\n  2,\n  -0.25,\n  1000000.000,\n  null,\n"
            "  null\n]\n")
      << (comma ? "under de_DE" : "");
}

}  // namespace
}  // namespace velmora
