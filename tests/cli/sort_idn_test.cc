// velmora-cli sort on domains written in their own script: every spelling
// of a domain is one name, for the TLD match and for DNS (one question for
// all of them), the records stay as read, and the lines whose domain has no
// ASCII form are classified as written and counted.

#include <gtest/gtest.h>

#include <string>

#include "cli/sort_fixture.h"
#include "rules/json.h"
#include "support/dns_test_server.h"

namespace velmora {
namespace {

using fixtures::ReadFile;
using fixtures::ResultDirectoryOf;
using fixtures::WriteFile;

// "tld" alone, and the mail exchangers before the TLD.
const char kRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [
    {"id": 3, "key": "tld", "label": "T", "order": ["tld"]},
    {"id": 1, "key": "mx-tld", "label": "M", "order": ["mx", "tld"],
     "null_mx": "continue"}
  ],
  "entries": [
    {"name": "Russia", "match": ".ru|.xn--p1ai", "file": "ru.txt"},
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]
})";

// The three spellings of пример.рф, a comma-separated record, and a name
// that the zone knows nothing of.
const char kSpellings[] =
    "a@пример.рф\n"
    "b@ПРИМЕР.РФ\n"
    "c@xn--e1afmkfd.xn--p1ai\n"
    "Иван Петров,d@Пример.рф,Москва\n";

class SortIdnTest : public fixtures::SortFixture {
 protected:
  void SetUp() override {
    SortFixture::SetUp();
    WriteFile(AppDir() + "/rulepack.json", kRulePack);
  }

  std::string JsonPath() const { return Scratch() + "/run.json"; }
};

TEST_F(SortIdnTest, EverySpellingLandsInOneFileAsReadAndTheRestAreCounted) {
  std::string list = kSpellings;
  list += "e@bücher.de\n";
  // No ASCII form: not UTF-8, an emoji, a label of 70 letters (whose
  // bytes, as written, still end in ".de").
  list += "f@b\xFF\xFE.рф\n";
  list += "g@😀.рф\n";
  std::string longLabel;
  for (int i = 0; i < 70; ++i) longLabel += "ü";
  list += "h@" + longLabel + ".de\n";
  WriteFile(ListPath(), list);

  const fixtures::CliResult result =
      Sort({"--threads", "1", "--delay-ms", "0", "--mode", "tld", "--json",
            JsonPath(), ListPath()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "Country\tCount\tPercent\n"
            "Russia\t4\t50.0%\n"
            "Germany\t2\t25.0%\n"
            "Others\t2\t25.0%\n");
  const std::string dir = ResultDirectoryOf(result.err);
  ASSERT_FALSE(dir.empty()) << result.err;
  EXPECT_EQ(ReadFile(dir + "ru.txt"),
            "a@пример.рф\r\nb@ПРИМЕР.РФ\r\nc@xn--e1afmkfd.xn--p1ai\r\n"
            "Иван Петров,d@Пример.рф,Москва\r\n");
  EXPECT_EQ(ReadFile(dir + "de.txt"),
            "e@bücher.de\r\nh@" + longLabel + ".de\r\n");
  EXPECT_EQ(ReadFile(dir + "others.txt"), "f@b\xFF\xFE.рф\r\ng@😀.рф\r\n");

  // Once, after the totals.
  const std::string said =
      "3 lines had a domain that could not be converted to its ASCII form "
      "(not valid text, or a label IDNA 2008 refuses): they were sorted by "
      "the domain as written and may be under Others!\n";
  const size_t at = result.err.find(said);
  ASSERT_NE(at, std::string::npos) << result.err;
  EXPECT_GT(at, result.err.find("Output files: "));
  EXPECT_EQ(result.err.find(said, at + 1), std::string::npos);

  JsonValue report;
  ASSERT_TRUE(ParseJson(ReadFile(JsonPath()), &report).ok());
  const JsonValue& totals = *FindMember(report, "totals");
  EXPECT_EQ(FindMember(totals, "lines_with_unconvertible_domain")->numberValue,
            3);
  EXPECT_EQ(FindMember(totals, "lines_sorted")->numberValue, 8);
}

TEST_F(SortIdnTest, PlainAsciiListsSayNothingOfConversions) {
  WriteFile(ListPath(), "a@example.de\nb@EXAMPLE.RU\nc@x_y.de>\n");
  const fixtures::CliResult result =
      Sort({"--delay-ms", "0", "--mode", "tld", "--json", JsonPath(),
            ListPath()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.find("ASCII form"), std::string::npos) << result.err;
  JsonValue report;
  ASSERT_TRUE(ParseJson(ReadFile(JsonPath()), &report).ok());
  EXPECT_EQ(FindMember(*FindMember(report, "totals"),
                       "lines_with_unconvertible_domain")
                ->numberValue,
            0);
}

// In a DNS mode the spellings share one name, so the look-ahead and the
// workers ask the server one MX question for all of them, and its answer
// (an exchanger in Germany) decides each line.
TEST_F(SortIdnTest, EverySpellingIsOneQuestion) {
  testing::DnsTestServer server;
  ASSERT_TRUE(server.Start(testing::TestZoneDirectory())) << server.Error();
  WriteFile(ListPath(), kSpellings);
  const int64_t mxBefore = server.Counter("query-type[MX]");
  ASSERT_GE(mxBefore, 0);

  const fixtures::CliResult result =
      Sort({"--threads", "4", "--delay-ms", "0", "--mode", "mx-tld",
            ListPath()},
           std::chrono::seconds(120), server.Address());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "Country\tCount\tPercent\n"
            "Germany\t4\t100.0%\n");
  EXPECT_EQ(server.Counter("query-type[MX]") - mxBefore, 1);
  const std::string dir = ResultDirectoryOf(result.err);
  EXPECT_EQ(fixtures::Records(dir + "de.txt").size(), 4u);
}

}  // namespace
}  // namespace velmora
