/*
 * Holds ReadDoubleC and ReadDoubleLikeStrtod to what strtod does in the "C" locale, both in the
 * value read and in the place where reading stops. A fixed table runs through both readers on
 * every system. Outside Windows, texts put together from pieces also go through
 * ReadDoubleLikeStrtod and the C library, whose answer is the expected one. Both tests compare
 * values through ExpectSame.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#ifndef _WIN32
#include <locale.h>
#include <stdlib.h>
#endif

namespace velmora::platform {
namespace {

struct NumberCase {
  const char* text;
  size_t length;  // characters read
  double value;   // compared bit for bit, NaN by kind
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The length includes leading white space and ends with the longest prefix that is a number: "1e+"
// counts 1, since an exponent without digits is left unread, and "0x" counts 1, for the zero
// alone. Text with no number gives length 0 and value 0.
const NumberCase kCases[] = {
    {"0", 1, 0.0},
    {"-0", 2, -0.0},
    {"1.5", 3, 1.5},
    {"  \t\n\v\f\r42x", 9, 42.0},
    {"+7", 2, 7.0},
    {".5", 2, 0.5},
    {"5.", 2, 5.0},
    {"1e3", 3, 1000.0},
    {"1E-2", 4, 0.01},
    {"1e", 1, 1.0},
    {"1e+", 1, 1.0},
    {"2.5e+3,", 6, 2500.0},
    {"0.1", 3, 0.1},
    {"9007199254740993", 16, 9007199254740992.0},  // rounds to even
    {"1.7976931348623157e308", 22, 1.7976931348623157e308},
    {"1e309", 5, kInf},
    {"-1e400", 6, -kInf},
    {"1e-400", 6, 0.0},
    {"-1e-400", 7, -0.0},
    {"4.9e-324", 8, 4.9406564584124654e-324},
    {"0x1p3", 5, 8.0},
    {"0X1.8P1", 7, 3.0},
    {"-0x.8", 5, -0.5},
    {"0x", 1, 0.0},
    {"0xg", 1, 0.0},
    {"0x1p99999", 9, kInf},
    {"inf", 3, kInf},
    {"-Infinity", 9, -kInf},
    {"INFINITE", 3, kInf},
    {"nan", 3, kNan},
    {"NaN(abc_1)x", 10, kNan},
    {"nan(ab", 3, kNan},
    {"", 0, 0.0},
    {"-", 0, 0.0},
    {".", 0, 0.0},
    {"e5", 0, 0.0},
    {"+-1", 0, 0.0},
    {"\x01" "1", 0, 0.0},
};

// A NaN has many bit patterns, so one matches any other; the remaining values must match in each
// bit, which tells -0.0 from 0.0 where == would not.
void ExpectSame(double expected, double actual, const std::string& text) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << text;
    return;
  }
  EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0)
      << text << ": " << actual << " instead of " << expected;
}

TEST(NumberTextTest, ReadsWhatStrtodReadsInTheCLocale) {
  for (const NumberCase& c : kCases) {
    for (auto read : {ReadDoubleC, ReadDoubleLikeStrtod}) {
      const char* end = nullptr;
      const double value = read(c.text, &end);
      EXPECT_EQ(static_cast<size_t>(end - c.text), c.length) << c.text;
      ExpectSame(c.value, value, c.text);
    }
  }
}

#ifndef _WIN32
// The portable reader against the C library's own on texts made from every
// piece a number can hold, so that the two systems read the rule pack's
// numbers alike.
TEST(NumberTextTest, FromCharsReaderAgreesWithTheCLibrary) {
  // strtod_l takes its locale as an argument, so the decimal point stays "." whatever locale the
  // process uses.
  const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  const char* const heads[] = {"", " ", "-", "+", "0", "00", "0x", "0X", ".",
                               "1", "12.", "-.", "inf", "nan"};
  // Joined to the heads, these give valid and broken numbers alike: "0x" with "f.8p-2" is 15.5 / 4
  // = 3.875, while "e5" with nothing before it is no number.
  const char* const bodies[] = {"", "0", "5", "123456789012345678901234567890",
                                "1.25", ".75", "e", "e5", "e-5", "E+308",
                                "e-330", "p4", "f.8p-2", "ab", "x", "(1)",
                                "inity", "e99999", "e-99999"};
  int compared = 0;
  for (const char* head : heads) {
    for (const char* body : bodies) {
      for (const char* tail : {"", "]", "e", ".5"}) {
        const std::string text = std::string(head) + body + tail;
        char* libraryEnd = nullptr;
        const double expected = strtod_l(text.c_str(), &libraryEnd, c);
        const char* end = nullptr;
        const double value = ReadDoubleLikeStrtod(text.c_str(), &end);
        EXPECT_EQ(end, libraryEnd) << "\"" << text << "\"";
        ExpectSame(expected, value, "\"" + text + "\"");
        ++compared;
      }
    }
  }
  freelocale(c);
  EXPECT_EQ(compared, 14 * 19 * 4);
}
#endif

}  // namespace
}  // namespace velmora::platform
