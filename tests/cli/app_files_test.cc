// velmora-cli sort with damaged files beside the executable: a
// Country.mmdb or a rulepack.json that is empty, cut short, garbage, a
// folder or a FIFO is refused at once with its message and nothing is
// created; a database damaged inside still lets every run end with every
// line counted once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cli/open_failure.h"
#include "cli/sort_fixture.h"
#include "support/dns_test_server.h"

namespace velmora {
namespace {

using fixtures::AllRecords;
using fixtures::CliResult;
using fixtures::DatabaseOpenFailure;
using fixtures::ReadFile;
using fixtures::ResultDirectoryOf;
using fixtures::TableTotal;
using fixtures::WriteFile;

class AppFilesTest : public fixtures::SortFixture {
 protected:
  std::string Database() const { return AppDir() + "/Country.mmdb"; }
  std::string RulePack() const { return AppDir() + "/rulepack.json"; }
};

void MakeFifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

TEST_F(AppFilesTest, DamagedFilesAreRefusedWithTheirMessage) {
  const std::string database = ReadFile(fixtures::CountryTestMmdb());
  const std::string pack = fixtures::TldRulePack();
  WriteFile(ListPath(), "a@x.de\n");
  struct Case {
    const char* what;
    bool isDatabase;  // which file is damaged; the other is whole
    std::function<void(const std::string&)> damage;
    std::string message;  // for the rule pack; the database's is its own
  } const cases[] = {
      {"empty database", true, [](const std::string& p) { WriteFile(p, ""); },
       ""},
      {"database cut in half", true,
       [&](const std::string& p) {
         WriteFile(p, database.substr(0, database.size() / 2));
       },
       ""},
      {"database folder", true,
       [](const std::string& p) { std::filesystem::create_directory(p); }, ""},
      {"database FIFO", true, MakeFifo, ""},
      {"rule pack folder", false,
       [](const std::string& p) { std::filesystem::create_directory(p); },
       "cannot open rulepack.json"},
      {"rule pack FIFO", false, MakeFifo, "cannot open rulepack.json"},
      {"empty rule pack", false, [](const std::string& p) { WriteFile(p, ""); },
       "unexpected end of input"},
      {"rule pack without its last brace", false,
       [&](const std::string& p) {
         WriteFile(p, pack.substr(0, pack.size() - 1));
       },
       "unterminated object"},
      {"rule pack of zero bytes", false,
       [](const std::string& p) { WriteFile(p, std::string(100, '\0')); },
       "unexpected character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(AppDir());
    std::filesystem::create_directory(AppDir());
    InstallAppFiles(AppDir(), pack);
    const std::string path = c.isDatabase ? Database() : RulePack();
    std::filesystem::remove(path);
    c.damage(path);
    const std::string message =
        c.isDatabase ? DatabaseOpenFailure(path) : c.message;
    if (c.isDatabase) {
      ASSERT_EQ(message.rfind(
                    "Failed to open the MMDB database \"" + path + "\": ", 0),
                0u)
          << message;
    }
    const CliResult result =
        Sort({"--delay-ms", "0", ListPath()}, std::chrono::seconds(30));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(ResultDirectoryExists());
  }
}

// A database whose bytes were damaged in place still opens; its lookups
// then fail or find something else. Every run ends, and every line is
// counted and written once.
TEST_F(AppFilesTest, ADatabaseDamagedInsideStillSortsEveryLine) {
  testing::DnsTestServer server;
  ASSERT_TRUE(server.Start(testing::TestZoneDirectory())) << server.Error();
  WriteFile(RulePack(), R"({"schema": "rules/v1",
    "modes": [{"id": 1, "key": "domain", "label": "D",
               "order": ["domain", "tld"]}],
    "entries": [
      {"name": "Germany", "match": ".de", "file": "de.txt"},
      {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
    ]})");
  // Hosts of the test zone with addresses in every network the fixture
  // database has, and one name left to the TLD.
  const std::vector<std::string> lines = {
      "a@v4only.velmora.test",  "b@v6only.velmora.test",
      "c@twoaddr.velmora.test", "d@turkish.velmora.test",
      "e@host.velmora.test",    "f@nocountry.velmora.test",
      "g@v4none.velmora.test",  "h@example.de"};
  std::string list;
  for (const std::string& line : lines) list += line + "\n";
  WriteFile(ListPath(), list);
  std::vector<std::string> sortedLines = lines;
  std::sort(sortedLines.begin(), sortedLines.end());

  const std::string whole = ReadFile(fixtures::CountryTestMmdb());
  // Damage only ahead of the metadata, which the database needs to open.
  const size_t metadata = whole.rfind("\xab\xcd\xefMaxMind.com");
  ASSERT_NE(metadata, std::string::npos);
  std::mt19937 random(20261112);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string damaged = whole;
    const int flips = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < flips; ++i) {
      damaged[random() % metadata] = static_cast<char>(random() & 0xff);
    }
    WriteFile(Database(), damaged);
    const CliResult result =
        Sort({"--threads", "4", "--delay-ms", "0", ListPath()},
             std::chrono::seconds(60), server.Address());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(TableTotal(result.out), lines.size());
    const std::string dir = ResultDirectoryOf(result.err);
    EXPECT_EQ(AllRecords(dir), sortedLines);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace velmora
