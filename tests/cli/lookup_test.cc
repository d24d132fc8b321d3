// velmora-cli lookup, run as a process on a scratch app folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/open_failure.h"
#include "resolve/mmdb_fixtures.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// The app folder starts out empty: a test that wants a database calls InstallDatabase, and one
// that leaves it out gets the missing-file case. gtest makes a new object, and so a new folder,
// for each test.
class LookupCliTest : public ::testing::Test {
 protected:
  std::string AppDir() const { return app_.path() + "/app"; }
  std::string Database() const { return AppDir() + "/Country.mmdb"; }

  void SetUp() override { std::filesystem::create_directory(AppDir()); }

  // May be called once per test: copy_file throws when the target already exists.
  void InstallDatabase(const std::string& fixture) {
    std::filesystem::copy_file(fixture, Database());
  }

  // Puts the command itself in front of `args`, so an empty list runs lookup with no address at
  // all.
  fixtures::CliResult Lookup(std::vector<std::string> args) {
    args.insert(args.begin(), {"--app-dir", AppDir(), "lookup"});
    return fixtures::RunCli(args, app_.path());
  }

  testing::TempDir app_;
};

TEST_F(LookupCliTest, PrintsOneLinePerArgumentInOrder) {
  InstallDatabase(fixtures::CountryTestMmdb());
  const fixtures::CliResult result =
      Lookup({"192.0.2.1", "2001:db8::1", "999.1.1.1", "10.0.0.1", "198.18.1.1",
              "203.0.113.1", "198.51.100.1", "192.0.2.1"});
  EXPECT_EQ(result.exitCode, 0);
  // Text that is no address and an address without a country both give a line with nothing after
  // the tab, and the exit code stays 0. A repeated address is answered again. In the Türkiye
  // literal the second escape ends at the r, which is no hex digit.
  EXPECT_EQ(result.out,
            "192.0.2.1\tGermany\n"
            "2001:db8::1\tJapan\n"
            "999.1.1.1\t\n"
            "10.0.0.1\t\n"
            "198.18.1.1\tT\xc3\xbcrkiye\n"
            "203.0.113.1\t\n"
            "198.51.100.1\tFrance\n"
            "192.0.2.1\tGermany\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(LookupCliTest, GlobalOptionAfterCommandAndIpv4OnlyDatabase) {
  InstallDatabase(fixtures::CountryIpv4OnlyMmdb());
  // Calls RunCli itself, as Lookup would put --app-dir ahead of the command; here it comes last
  // and in its --name=value form.
  const fixtures::CliResult result = fixtures::RunCli(
      {"lookup", "2001:db8::1", "192.0.2.9", "--app-dir=" + AppDir()},
      app_.path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "2001:db8::1\t\n192.0.2.9\tGermany\n");
  // Said once, before the answers it explains.
  EXPECT_EQ(result.err,
            "Country.mmdb has no IPv6 data (database type "
            "\"Velmora-Test-Country-IPv4\"): DNS modes will find no country "
            "for IPv6 addresses.\n");
}

// Databases that store only a code answer with the names of the shipped
// table; one with nothing Velmora reads is said on stderr, once, and its
// answers stay empty with exit 0.
TEST_F(LookupCliTest, EveryLayoutGivenWithCountryDb) {
  const std::string names =
      "192.0.2.1\tGermany\n"
      "203.0.113.5\tT\xc3\xbcrkiye\n"
      "2001:db8:1::5\tUnited Kingdom\n"
      "198.18.0.1\t\n";
  const struct {
    const char* layout;
    std::string out;
    std::string err;
  } cases[] = {
      {"names", names, ""},
      {"iso-code", names, ""},
      {"country-code", names, ""},
      {"unreadable",
       "192.0.2.1\t\n203.0.113.5\t\n2001:db8:1::5\t\n198.18.0.1\t\n",
       "layout-unreadable.mmdb has no country names or codes that Velmora can "
       "read (database type \"Velmora-Test-Unreadable\"): DNS modes will find "
       "no country.\n"},
  };
  // The app folder's own database is not the one asked.
  InstallDatabase(fixtures::CountryIpv4OnlyMmdb());
  for (const auto& c : cases) {
    const fixtures::CliResult result =
        Lookup({"--country-db", fixtures::LayoutMmdb(c.layout), "192.0.2.1",
                "203.0.113.5", "2001:db8:1::5", "198.18.0.1"});
    EXPECT_EQ(result.exitCode, 0) << c.layout;
    EXPECT_EQ(result.out, c.out) << c.layout;
    EXPECT_EQ(result.err, c.err) << c.layout;
  }
}

TEST_F(LookupCliTest, MissingCountryDbIsRefusedByItsPath) {
  // A database that could answer, with Germany for this address. The empty output shows that it
  // does not step in for the missing file named by --country-db.
  InstallDatabase(fixtures::CountryTestMmdb());
  const std::string missing = app_.path() + "/elsewhere/GeoLite2.mmdb";
  const fixtures::CliResult result =
      Lookup({"--country-db", missing, "192.0.2.1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, missing + " file missed\n");
}

TEST_F(LookupCliTest, MissingDatabaseIsRefused) {
  const fixtures::CliResult result = Lookup({"192.0.2.1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Country.mmdb file missed\n");
}

TEST_F(LookupCliTest, DatabaseThatCannotBeOpenedPrintsTheOpenFailure) {
  const struct {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"a folder",
       [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"an empty file",
       [](const std::string& p) { std::ofstream(p, std::ios::binary); }},
      {"not a database",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << std::string(3000, 'x');
       }},
  };
  for (const auto& c : cases) {
    // The cases share one path. remove_all clears a file or a folder left by the previous case and
    // does nothing on the first round, when nothing is there.
    std::filesystem::remove_all(Database());
    c.make(Database());
    // Taken from CountryDatabase in this process, so the reason at the end of the message need not
    // be spelled out here. The assertion guards the comparison: it stops the test if the file
    // opens after all, which gives "(opened)", or if the text starts differently.
    const std::string expected = fixtures::DatabaseOpenFailure(Database());
    ASSERT_EQ(
        expected.rfind(
            "Failed to open the MMDB database \"" + Database() + "\": ", 0),
        0u)
        << expected;
    const fixtures::CliResult result = Lookup({"192.0.2.1"});
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err, expected + "\n") << c.what;
  }
}

TEST_F(LookupCliTest, UsageErrors) {
  InstallDatabase(fixtures::CountryTestMmdb());
  // The last case has a good address before the bad option, and the output must still be empty:
  // the arguments are checked before the first answer is printed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"192.0.2.1", "-x"}}) {
    const fixtures::CliResult result = Lookup(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Usage: velmora-cli"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora
