/*
 * Holds the JSON reader to its contract: the exact message for malformed text, the nesting limit,
 * what numbers and strings decode to, and how members are looked up. The tests hand a text to
 * ParseJson, which fills a JsonValue and returns a Status, and after a successful parse they look
 * at the kind and the fields that go with it. The tests share no objects, but the locale test
 * changes the C locale and LOCPATH for the whole process, so it has to undo both before it ends.
 */
#include "rules/json.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmora {
namespace {

struct FailureCase {
  std::string text;
  std::string message;
};

// Puts `inner` between `depth` copies of `open` and as many of `close`: depth 2 with "[", "]" and
// "1" gives "[[1]]".
std::string Nested(int depth, const std::string& open, const std::string& close,
                   const std::string& inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonTest, EveryFailureHasItsMessage) {
  // A literal is read just as far as its own letters, so "truex" fails at the x with the message
  // of the place it stands in: trailing characters at the root, a missing ',' or ']' in an array.
  // "1e" works alike, being read as 1 with the e left over. The place where a text ends matters
  // too: "[" still waits for a value, while "[1" has one and lacks its end.
  const FailureCase cases[] = {
      {"", "unexpected end of input"},
      {" \t\r\n ", "unexpected end of input"},
      {"[", "unexpected end of input"},
      {"{\"a\":", "unexpected end of input"},
      {"1 2", "unexpected trailing characters"},
      {"true false", "unexpected trailing characters"},
      {"truex", "unexpected trailing characters"},
      {"{}\f", "unexpected trailing characters"},  // form feed is no blank
      {"1e", "unexpected trailing characters"},    // exponent left unread
      {"\xEF\xBB\xBF{}", "unexpected character"},  // byte-order mark
      {"\f1", "unexpected character"},
      {"\x80", "unexpected character"},
      {"[1,]", "unexpected character"},
      {"{\"a\":}", "unexpected character"},
      {".5", "unexpected character"},
      {"+1", "unexpected character"},
      {"inf", "unexpected character"},
      {"{\"a\" 1}", "expected ':' after object key"},
      {"{\"a\"", "expected ':' after object key"},
      {"{\"a\":1", "unterminated object"},
      {"{\"a\":1 ", "unterminated object"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}'"},
      {"{\"a\":truex}", "expected ',' or '}'"},
      {"[1", "unterminated array"},
      {"[1 2]", "expected ',' or ']'"},
      {"[truex]", "expected ',' or ']'"},
      {"[1e]", "expected ',' or ']'"},
      {"[0x]", "expected ',' or ']'"},
      {"{\"a\":1,}", "expected string"},
      {"{1:2}", "expected string"},
      {"{", "expected string"},
      {"{\"a\":1,", "expected string"},
      {"\"\\", "unterminated escape"},
      {"\"abc\\", "unterminated escape"},
      {"\"\\ud83d\"", "missing low surrogate"},
      {"\"\\ud83dx\"", "missing low surrogate"},
      {"\"\\ud83d\\", "missing low surrogate"},
      {"\"\\ud83d\\n\"", "missing low surrogate"},
      {"\"\\ud83d\\u0041\"", "invalid low surrogate"},
      {"\"\\udbff\\ud800\"", "invalid low surrogate"},
      {"\"\\x\"", "invalid escape sequence"},
      {"\"\\U0041\"", "invalid escape sequence"},
      {"\"abc", "unterminated string"},
      {"\"", "unterminated string"},
      {"{\"a", "unterminated string"},
      {"\"\\u12\"", "truncated \\u escape"},
      {"\"\\u", "truncated \\u escape"},
      {"\"\\ud83d\\u12\"", "truncated \\u escape"},
      {"\"\\u12G4\"", "invalid hex digit"},
      {"\"\\ud83d\\uDC0g\"", "invalid hex digit"},
      {"tru", "invalid literal"},
      {"nul", "invalid literal"},
      {"fals", "invalid literal"},
      {"True", "unexpected character"},
      {"nan", "invalid literal"},
      {"-", "invalid number"},
      {"- 1", "invalid number"},
      {"-x", "invalid number"},
      {"[-]", "invalid number"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    JsonValue value;
    const Status parsed = ParseJson(c.text, &value);
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.message(), c.message);
  }
}

TEST(JsonTest, NestingIsBoundedWithoutExhaustingTheStack) {
  // The mixed row opens two levels per copy, so half of an even kJsonMaxDepth reaches the limit
  // exactly and the inner [] goes one over. Arrays and objects therefore have to draw on one
  // count.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {Nested(kJsonMaxDepth, "[", "]", ""), true},
      {Nested(kJsonMaxDepth, "{\"a\":", "}", "1"), true},
      {Nested(kJsonMaxDepth / 2, "[{\"k\":", "}]", "[]"), false},
      {Nested(kJsonMaxDepth + 1, "[", "]", ""), false},
      {Nested(kJsonMaxDepth + 1, "{\"a\":", "}", "1"), false},
      // Far deeper than any stack would take at one frame per level.
      {std::string(10 * 1000 * 1000, '['), false},
  };
  for (const Case& c : cases) {
    // The trace gives the length instead of the text, as one text is ten million bytes long.
    SCOPED_TRACE("length " + std::to_string(c.text.size()));
    JsonValue value;
    const Status parsed = ParseJson(c.text, &value);
    EXPECT_EQ(parsed.ok(), c.ok);
    EXPECT_EQ(parsed.message(), c.ok ? "" : kJsonTooDeep);
  }
  EXPECT_STREQ(kJsonTooDeep, "nesting too deep");
}

TEST(JsonTest, NumbersAreWhatStrtodReads) {
  const double kInf = std::numeric_limits<double>::infinity();
  // More is taken than standard JSON allows: leading zeros, a bare trailing point, hexadecimal,
  // and infinity if it has its minus sign. Overflow gives infinity and underflow 0, neither being
  // an error. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one,
  // 2^53.
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"0", 0.0},
      {"007", 7.0},
      {"1.", 1.0},
      {"2.5", 2.5},
      {"-0.75", -0.75},
      {"1e5", 1e5},
      {"1E+2", 100.0},
      {"25e-1", 2.5},
      {"0x1F", 31.0},
      {"0x1p4", 16.0},
      {"-inf", -kInf},
      {"-Infinity", -kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"9007199254740993", 9007199254740992.0},  // rounds as strtod does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    JsonValue value;
    const Status parsed = ParseJson(c.text, &value);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(value.kind, JsonKind::Number);
    EXPECT_EQ(value.numberValue, c.value);
  }

  // NaN equals nothing, itself included, and -0 equals 0, so these need isnan and signbit instead
  // of a row in the table.
  JsonValue value;
  const Status parsed = ParseJson("[-nan, -nan(abc), -0]", &value);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  ASSERT_EQ(value.elements.size(), 3u);
  EXPECT_TRUE(std::isnan(value.elements[0].numberValue));
  EXPECT_TRUE(std::isnan(value.elements[1].numberValue));
  EXPECT_EQ(value.elements[2].numberValue, 0.0);
  EXPECT_TRUE(std::signbit(value.elements[2].numberValue));
}

// Switches the process to a locale whose decimal point is a comma: one that
// is installed, or one compiled into `dir` from the system's locale sources.
// False when neither is possible. (Probing goes through setlocale rather
// than newlocale, which leaks its search path when LOCPATH is set.)
bool SwitchToCommaLocale(const std::string& dir) {
  auto trySwitch = [] {
    // The last two are the Windows C runtime's names.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                             "fr_FR.utf8", "de_DE", "fr_FR", "de-DE",
                             "German_Germany.1252"}) {
      // A name that setlocale accepts is not enough: without a comma as its decimal point the next
      // name is tried, and if none fits, the "C" locale is set again below.
      if (setlocale(LC_ALL, name) != nullptr &&
          std::string(localeconv()->decimal_point) == ",") {
        return true;
      }
    }
    setlocale(LC_ALL, "C");
    return false;
  };
  if (trySwitch()) return true;
#ifdef _WIN32
  (void)dir;
  return false;
#else
  if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return false;
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
  // The exit status of localedef is not looked at, apart from -1 for a command that could not be
  // run; the second trySwitch shows whether the locale is usable.
  if (std::system(command.c_str()) == -1) return false;
  // Has to come before the second try, because setlocale finds a locale in `dir` through LOCPATH.
  // The variable stays set until the caller runs ForgetLocalePath.
  setenv("LOCPATH", dir.c_str(), 1);
  return trySwitch();
#endif
}

void ForgetLocalePath() {
#ifndef _WIN32
  unsetenv("LOCPATH");
#endif
}

TEST(JsonTest, NumbersIgnoreTheProcessLocale) {
  testing::TempDir temp;
  const std::string dir = temp.path();
  if (!SwitchToCommaLocale(dir)) {
    ForgetLocalePath();
    GTEST_SKIP() << "no locale with a decimal comma can be made here "
                    "(needs the Debian 'locales' package and localedef)";
  }
  // The process now reads numbers with a comma; the reader must not.
  EXPECT_EQ(std::strtod("2.5", nullptr), 2.0);

  JsonValue value;
  const Status parsed = ParseJson("[2.5, 1.25e1, -0.5]", &value);
  JsonValue comma;
  const Status commaParsed = ParseJson("[2,5]", &comma);

  // The locale goes back before the first ASSERT on the results, since a failing ASSERT returns
  // from the test and would leave the comma to the tests after it.
  setlocale(LC_ALL, "C");
  ForgetLocalePath();

  ASSERT_TRUE(parsed.ok()) << parsed.message();
  ASSERT_EQ(value.elements.size(), 3u);
  EXPECT_EQ(value.elements[0].numberValue, 2.5);
  EXPECT_EQ(value.elements[1].numberValue, 12.5);
  EXPECT_EQ(value.elements[2].numberValue, -0.5);
  ASSERT_TRUE(commaParsed.ok()) << commaParsed.message();
  EXPECT_EQ(comma.elements.size(), 2u);  // two numbers, not 2,5
}

TEST(JsonTest, StringsDecodeEscapesAndKeepRawBytes) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\ude00")", "\xED\xB8\x80"},  // lone low surrogate
      {"\"a\tb\nc\x01\"", "a\tb\nc\x01"},
      {"\"\xFF\xC3\"", "\xFF\xC3"},  // not validated as UTF-8
      {"\"\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    JsonValue value;
    const Status parsed = ParseJson(c.text, &value);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(value.kind, JsonKind::String);
    EXPECT_EQ(value.stringValue, c.bytes);
  }
}

TEST(JsonTest, BuildsTheTreeInDocumentOrder) {
  JsonValue root;
  const Status parsed = ParseJson(
      " {\"k\":1,\r\n\"k\":2, \"list\":[true,false,null,\"s\",[],{}],"
      "\"\\u006b\":3}\t",
      &root);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  ASSERT_EQ(root.kind, JsonKind::Object);
  ASSERT_EQ(root.members.size(), 4u);
  EXPECT_EQ(root.members[0].first, "k");
  EXPECT_EQ(root.members[1].first, "k");
  EXPECT_EQ(root.members[1].second.numberValue, 2.0);
  EXPECT_EQ(root.members[3].first, "k");  // escaped key, same bytes

  const JsonValue* k = FindMember(root, "k");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->numberValue, 1.0);  // the first of the duplicates

  const JsonValue* list = FindMember(root, "list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->kind, JsonKind::Array);
  const std::vector<JsonKind> kinds = {JsonKind::Bool,  JsonKind::Bool,
                                       JsonKind::Null,  JsonKind::String,
                                       JsonKind::Array, JsonKind::Object};
  ASSERT_EQ(list->elements.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(list->elements[i].kind, kinds[i]) << i;
  }
  EXPECT_TRUE(list->elements[0].boolValue);
  EXPECT_FALSE(list->elements[1].boolValue);
}

TEST(JsonTest, MemberLookupIsByteExact) {
  JsonValue root;
  const Status parsed = ParseJson(
      R"({"name":"x","Name":"y","num":5,"nul":null,"a\u0000b":"z"})", &root);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  // StringMember gives the default both for a missing member and for one that is not a string, so
  // the result does not tell the two apart.
  EXPECT_EQ(StringMember(root, "name", "d"), "x");
  EXPECT_EQ(StringMember(root, "Name", "d"), "y");
  EXPECT_EQ(StringMember(root, "NAME", "d"), "d");
  EXPECT_EQ(StringMember(root, "nam", "d"), "d");
  EXPECT_EQ(StringMember(root, "num", "d"), "d");  // present, not a string
  EXPECT_EQ(StringMember(root, "nul", "d"), "d");
  // The explicit length keeps the zero byte and the b in the key. A lookup that stopped at the
  // zero would ask for "a", which the next check shows to be absent.
  EXPECT_EQ(StringMember(root, std::string("a\0b", 3), "d"), "z");
  EXPECT_EQ(FindMember(root, "a"), nullptr);

  // Looking up a member in an array finds nothing and is no error, even if an element has the same
  // text.
  JsonValue array;
  ASSERT_TRUE(ParseJson(R"(["name"])", &array).ok());
  EXPECT_EQ(FindMember(array, "name"), nullptr);
  EXPECT_EQ(StringMember(array, "name", "d"), "d");
}

}  // namespace
}  // namespace velmora
