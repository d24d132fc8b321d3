#include "base/number_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {
namespace {

constexpr int64_t kMax64 = INT64_MAX;
constexpr int64_t kMin64 = INT64_MIN;

TEST(ParseIntegerTest, TakesOnlyAWholeDecimalNumber) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
  } const cases[] = {
      {"0", 0},
      {"7", 7},
      {"1000", 1000},
      {"-4", -4},
      {"-0", 0},
      {"007", 7},  // leading zeros
      {"-007", -7},
      {"00000000000000000000000000001", 1},
      // Sign
      {"+4", std::nullopt},
      {"--4", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"4-", std::nullopt},
      // Blanks, anywhere
      {"", std::nullopt},
      {" ", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"\t4", std::nullopt},
      {"4\n", std::nullopt},
      {"- 4", std::nullopt},
      {"1 000", std::nullopt},
      // Trailing or other junk, other notations
      {"4x", std::nullopt},
      {"x4", std::nullopt},
      {"1.5", std::nullopt},
      {"1.", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1,000", std::nullopt},
      {"abc", std::nullopt},
      {std::string("4\0"
                   "5",
                   3),
       std::nullopt},              // a zero byte
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
      // The ends of int64_t, and beyond: still numbers, at the nearer end.
      {"9223372036854775807", kMax64},
      {"9223372036854775808", kMax64},
      {"99999999999999999999999999", kMax64},
      {"-9223372036854775808", kMin64},
      {"-9223372036854775809", kMin64},
      {"-99999999999999999999999999", kMin64},
      {"99999999999999999999x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(ParseInteger(c.text), c.value);
  }
}

TEST(ParseIntegerTest, InARangeTakesBothEndsAndNothingBeyond) {
  struct Case {
    const char* text;
    int64_t min;
    int64_t max;
    std::optional<int64_t> value;
  } const cases[] = {
      {"1", 1, 20000, 1},
      {"20000", 1, 20000, 20000},
      {"0", 1, 20000, std::nullopt},
      {"20001", 1, 20000, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"-2147483648", INT32_MIN, INT32_MAX, INT32_MIN},
      {"2147483647", INT32_MIN, INT32_MAX, INT32_MAX},
      {"2147483648", INT32_MIN, INT32_MAX, std::nullopt},
      {"-2147483649", INT32_MIN, INT32_MAX, std::nullopt},
      // Saturated: too large for int64_t is too large for any range short
      // of it.
      {"99999999999999999999", 0, kMax64 - 1, std::nullopt},
      {"x", 0, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIntegerIn(c.text, c.min, c.max), c.value);
  }
}

TEST(LeadingIntegerTest, ReadsAsTheCLibrarysAtoi) {
  struct Case {
    std::string text;
    int value;
  } const cases[] = {
      {"0", 0},
      {"12", 12},
      {"007", 7},
      // Blanks before it, anything after it
      {"  7", 7},
      {"\t\n\v\f\r9", 9},
      {" 8 ", 8},
      {"12abc", 12},
      {"4x", 4},
      {"1.9", 1},
      {"0x10", 0},
      // Sign
      {"+3", 3},
      {"-4", -4},
      {"- 1", 0},
      {"--1", 0},
      {"+-1", 0},
      {"-", 0},
      // No number at all
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {std::string("\0"
                   "5",
                   2),
       0},
      // The ends of int, and beyond
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-99999999999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(LeadingInteger(c.text), c.value);
  }
}

// Where the reading stopped tells a number with something after it from a
// number alone, and both from no number.
TEST(LeadingIntegerTest, SaysWhereTheNumberEnds) {
  struct Case {
    const char* text;
    int value;
    size_t end;
  } const cases[] = {
      {"12", 12, 2},  {" 8 ", 8, 2},
      {"4x", 4, 1},   {"-3", -3, 2},
      {"+0", 0, 2},   {"", 0, 0},
      {"abc", 0, 0},  {" -", 0, 0},
      {"  x1", 0, 0}, {"99999999999", INT_MAX, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t end = 99;
    EXPECT_EQ(LeadingInteger(c.text, &end), c.value);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
}  // namespace velmora
