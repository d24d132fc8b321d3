// The JSON writer's output (base/json_writer.h) read back by the rule
// pack's JSON reader: what the reports write, a reader takes as written.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "base/json_writer.h"
#include "rules/json.h"

namespace velmora {
namespace {

// Whether `text` is well-formed UTF-8, worked out from the code points
// (their least value for each length, the surrogates, the last code point).
bool WellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    uint32_t point = lead, least = 0;
    if (lead >= 0xF8) {
      return false;
    } else if (lead >= 0xF0) {
      length = 4, point = lead & 0x07, least = 0x10000;
    } else if (lead >= 0xE0) {
      length = 3, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xC0) {
      length = 2, point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF) return false;
    if (point >= 0xD800 && point <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

// Whatever the bytes, the reader gets well-formed UTF-8 back: the text
// itself when it was well-formed already, and a string that has been
// through once comes back unchanged.
TEST(JsonRoundTripTest, AnyBytesGiveAStringThatReadsBack) {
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
      c = static_cast<char>(r % 4 == 0 ? r >> 8 : 0x80 | (r >> 8) % 0x75);
    }
    std::string once, twice;
    ASSERT_TRUE(roundTrip(text, &once)) << ::testing::PrintToString(text);
    ASSERT_TRUE(WellFormedUtf8(once)) << ::testing::PrintToString(text);
    if (WellFormedUtf8(text)) {
      ASSERT_EQ(once, text);
    }
    ASSERT_TRUE(roundTrip(once, &twice));
    ASSERT_EQ(twice, once) << ::testing::PrintToString(text);
  }
}

TEST(JsonRoundTripTest, NestedDocumentReadsBackAsWritten) {
  JsonWriter json;
  json.BeginObject()
      .Key("name")
      .String("run")
      .Key("rows")
      .BeginArray()
      .BeginObject()
      .Key("count")
      .UInt(4294967296u)
      .Key("delta")
      .Int(-3)
      .EndObject()
      .Null()
      .EndArray()
      .Key("ok")
      .Bool(true)
      .EndObject();
  JsonValue value;
  std::string error;
  ASSERT_TRUE(ParseJson(json.Text(), &value, &error)) << error;
  EXPECT_EQ(StringMember(value, "name", ""), "run");
  const JsonValue* rows = FindMember(value, "rows");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->elements.size(), 2u);
  const JsonValue* count = FindMember(rows->elements[0], "count");
  const JsonValue* delta = FindMember(rows->elements[0], "delta");
  ASSERT_NE(count, nullptr);
  ASSERT_NE(delta, nullptr);
  EXPECT_EQ(count->numberValue, 4294967296.0);
  EXPECT_EQ(delta->numberValue, -3.0);
  EXPECT_EQ(rows->elements[1].kind, JsonKind::Null);
  const JsonValue* ok = FindMember(value, "ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->kind, JsonKind::Bool);
  EXPECT_TRUE(ok->boolValue);
}

}  // namespace
}  // namespace velmora
