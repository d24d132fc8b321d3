// velmora-cli info, run as a process on a scratch app folder: its lines,
// its JSON document, and how it tells of a file it cannot read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/utc_time.h"
#include "base/version.h"
#include "cli/cli_runner.h"
#include "resolve/country_database.h"
#include "resolve/mmdb_fixtures.h"
#include "rules/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// The checks count on these contents: two entries, one mode and one alias appear as "2 entries, 1
// modes, 1 aliases" in the text, and the entry count and the edition come back in the JSON test. A
// change here needs the same change there.
const char kRulePack[] = R"({
  "schema": "rules/v1",
  "dataset": {"file": "Country.mmdb", "edition": "Velmora-Test-Names", "sha256": "", "built_at": "2026-06-26"},
  "modes": [{"id": 3, "key": "tld", "label": "TLD only", "order": ["tld"]}],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ],
  "aliases": [{"from": "Deutschland", "to": "Germany"}]
})";

class InfoCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(AppDir());
    // The folder has to exist first, as ofstream creates none. The temporary stream is closed at
    // the end of this statement, so the file is complete before the program runs.
    std::ofstream(AppDir() + "rulepack.json") << kRulePack;
    std::filesystem::copy_file(fixtures::LayoutMmdb("names"),
                               AppDir() + "Country.mmdb");
  }

  std::string AppDir() const { return scratch_.dir() + "app/"; }
  std::string Config() const { return scratch_.dir() + "config/"; }
  std::string Data() const { return scratch_.dir() + "data/"; }

  // Puts --app-dir in front, so the caller's list holds the command itself and may have global
  // options on either side of it. The list is taken by value, so the insertion leaves the caller's
  // own untouched.
  fixtures::CliResult Info(std::vector<std::string> args) {
    args.insert(args.begin(), {"--app-dir", AppDir()});
    return fixtures::RunCli(args, scratch_.path());
  }

  // The time the fixture was built, as info writes it.
  static std::string BuiltAt(const std::string& database) {
    return FormatUtcTime(
        static_cast<int64_t>(CountryDatabase(database).layout().buildEpoch));
  }

  // Must be declared before the two variables below: their initialisers call Config() and Data(),
  // which read this member, and members are built in the order they are declared.
  testing::TempDir scratch_;
  // The user's folders, away from the real home.
  testing::ScopedEnv config_{"XDG_CONFIG_HOME", Config().c_str()};
  testing::ScopedEnv data_{"XDG_DATA_HOME", Data().c_str()};
};

// Compares the whole output, so an added, missing or moved line fails. Labels are padded to 19
// characters, the length of "Rule pack dataset: " with its space, so the values line up.
TEST_F(InfoCliTest, OneLineForEachThingARunUses) {
  // Global options stand on both sides of the command here. The two servers add up in the order
  // given, and the one without a port gets 53: "[::1]" is listed as "[::1]:53".
  const fixtures::CliResult result =
      Info({"--dns-server", "127.0.0.1:5353", "--dns-server", "[::1]", "info",
            "--dns-in-flight", "64", "--dns-rate", "100"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      std::string("Version:           ") + kVersionText +
          "\n"
          "App folder:        " + AppDir() + "\n"
          "User settings:     " + Config() + "velmora/\n"
          "User results:      " + Data() + "velmora/\n"
          "User data:         " + Data() + "velmora/\n"
          "Rule pack:         " + AppDir() +
          "rulepack.json: 2 entries, 1 modes, 1 aliases\n"
          "Rule pack dataset: file Country.mmdb, edition Velmora-Test-Names, "
          "sha256 none, built_at 2026-06-26\n"
          "Country database:  " + AppDir() + "Country.mmdb\n"
          "Database type:     Velmora-Test-Names\n"
          "Description:       Country names and codes, as the common country "
          "databases store them; data of 2026-06-25 04:33:59 UTC\n"
          "Built:             " + BuiltAt(fixtures::LayoutMmdb("names")) +
          "\n"
          "Data of:           2026-06-25 04:33:59 UTC\n"
          "IP versions:       IPv4 and IPv6\n"
          "Fields read:       country/names/en\n"
          "DNS servers:       127.0.0.1:5353, [::1]:53 (--dns-server)\n"
          "DNS in flight:     64\n"
          "DNS rate:          100 questions a second\n"
          "Nonexistent names: no server gave addresses for random names\n");
}

TEST_F(InfoCliTest, TheDatabaseItWouldOpenAndWhatItCannotRead) {
  struct Case {
    std::string database;  // --country-db
    std::vector<std::string> lines;
  };
  const std::string table = " (named from Velmora's countries table)";
  const Case cases[] = {
      {fixtures::LayoutMmdb("iso-code"),
       {"Country database:  " + fixtures::LayoutMmdb("iso-code") +
            " (--country-db)\n",
        "Data of:           not recorded in the file\n",
        "Fields read:       country/iso_code" + table + "\n"}},
      {fixtures::LayoutMmdb("country-code"),
       {"Fields read:       country_code" + table + "\n"}},
      {fixtures::LayoutMmdb("unreadable"),
       {"Fields read:       none\n",
        "Warning:           layout-unreadable.mmdb has no country names or "
        "codes that Velmora can read (database type "
        "\"Velmora-Test-Unreadable\"): DNS modes will find no country.\n"}},
      {fixtures::CountryIpv4OnlyMmdb(),
       {"IP versions:       IPv4 only\n",
        "Warning:           country-ipv4-only.mmdb has no IPv6 data (database "
        "type \"Velmora-Test-Country-IPv4\"): DNS modes will find no country "
        "for IPv6 addresses.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    const fixtures::CliResult result =
        Info({"info", "--country-db", c.database});
    // A database that gives no country is told of, not refused.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& line : c.lines) {
      // The newline in front ties the match to the start of a line, and the one that ends each
      // expected text ties it to the end.
      EXPECT_NE(result.out.find("\n" + line), std::string::npos)
          << line << "in\n" << result.out;
    }
  }
}

TEST_F(InfoCliTest, AFileItCannotReadIsSaidOnItsLine) {
  std::filesystem::remove(AppDir() + "rulepack.json");
  std::filesystem::remove(AppDir() + "Country.mmdb");
  // A folder by that name exists but cannot be opened as a database, which gives the "Failed to
  // open" message. A path with nothing at it gives "file missed" instead, as further down.
  std::filesystem::create_directory(AppDir() + "Country.mmdb");
  fixtures::CliResult result = Info({"info", "--dns-server", "192.0.2.53"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\nRule pack:         " + AppDir() +
                            "rulepack.json: cannot open rulepack.json\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nCountry database:  " + AppDir() +
                            "Country.mmdb: Failed to open the MMDB database \"" +
                            AppDir() + "Country.mmdb\": "),
            std::string::npos)
      << result.out;
  // The lines of what could be read stay.
  EXPECT_NE(result.out.find("\nDNS servers:       192.0.2.53:53"),
            std::string::npos);

  const std::string missing = scratch_.dir() + "nowhere.mmdb";
  // The rule pack removed above is still gone, so exit code 1 has two causes in this run; the line
  // checked after it is the one that speaks for the database.
  result = Info({"info", "--country-db", missing});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\nCountry database:  " + missing +
                            " (--country-db): " + missing + " file missed\n"),
            std::string::npos)
      << result.out;
}

TEST_F(InfoCliTest, TheSystemsDnsServersWhenNoneAreGiven) {
  const fixtures::CliResult result = Info({"info"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_TRUE(std::regex_search(
      result.out,
      std::regex("\nDNS servers:       ([0-9.]+|\\[[0-9a-f:.]+\\]):[0-9]+"
                 "(, ([0-9.]+|\\[[0-9a-f:.]+\\]):[0-9]+)* "
                 "\\(the system's configuration\\)\n")))
      << result.out;
  EXPECT_NE(result.out.find("\nDNS in flight:     1000\nDNS rate:          "
                            "no cap\n"),
            std::string::npos);
}

// Looks up a member that must be there. An absent one is recorded as a failure and replaced by an
// empty value, so nested calls such as Member(Member(pack, "dataset"), "edition") go on without a
// null pointer. The result refers into `object` and lasts as long as that is unchanged.
const JsonValue& Member(const JsonValue& object, const std::string& key) {
  static const JsonValue kMissing;
  const JsonValue* member = FindMember(object, key);
  EXPECT_NE(member, nullptr) << key;
  return member != nullptr ? *member : kMissing;
}

TEST_F(InfoCliTest, TheSameAsOneJsonDocument) {
  fixtures::CliResult result =
      Info({"info", "--json", "--dns-server", "[2001:db8::53]:5353"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  JsonValue doc;
  Status parsed = ParseJson(result.out, &doc);
  ASSERT_TRUE(parsed.ok()) << parsed.message() << result.out;
  EXPECT_EQ(Member(doc, "schema").stringValue, "info/v1");
  EXPECT_EQ(Member(doc, "version").stringValue, kVersionText);

  const JsonValue& folders = Member(doc, "folders");
  EXPECT_EQ(Member(folders, "app").stringValue, AppDir());
  EXPECT_TRUE(Member(folders, "app_writable").boolValue);
  EXPECT_EQ(Member(folders, "user_data").stringValue, Data() + "velmora/");
  EXPECT_FALSE(Member(folders, "user_country_database").boolValue);

  const JsonValue& pack = Member(doc, "rule_pack");
  EXPECT_EQ(Member(pack, "error").kind, JsonKind::Null);
  EXPECT_EQ(Member(pack, "entries").numberValue, 2);
  EXPECT_EQ(Member(Member(pack, "dataset"), "edition").stringValue,
            "Velmora-Test-Names");

  const JsonValue& database = Member(doc, "country_database");
  EXPECT_EQ(Member(database, "from").stringValue, "app folder");
  EXPECT_EQ(Member(database, "type").stringValue, "Velmora-Test-Names");
  EXPECT_EQ(Member(database, "data_date").stringValue,
            "2026-06-25 04:33:59 UTC");
  // The form is checked, not the time, which belongs to the fixture's build. Unlike data_date
  // above it has a T and a Z, as in 2026-06-25T04:33:59Z.
  EXPECT_TRUE(std::regex_match(Member(database, "build_time").stringValue,
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                                          "\\d\\dZ")));
  const JsonValue& versions = Member(database, "ip_versions");
  // ASSERT, as the next lines index the elements and would read past the end of a shorter list.
  ASSERT_EQ(versions.elements.size(), 2u);
  EXPECT_EQ(versions.elements[0].numberValue, 4);
  EXPECT_EQ(versions.elements[1].numberValue, 6);
  EXPECT_EQ(Member(database, "fields").stringValue, "names");
  EXPECT_TRUE(Member(database, "warnings").elements.empty());

  const JsonValue& dns = Member(doc, "dns");
  ASSERT_EQ(Member(dns, "servers").elements.size(), 1u);
  EXPECT_EQ(Member(dns, "servers").elements[0].stringValue,
            "[2001:db8::53]:5353");
  EXPECT_EQ(Member(dns, "from").stringValue, "--dns-server");
  EXPECT_EQ(Member(dns, "in_flight").numberValue, 1000);
  // The server was asked for names that do not exist and gave nothing.
  EXPECT_EQ(Member(doc, "dns_rewrites_nxdomain").kind, JsonKind::Array);
  EXPECT_TRUE(Member(doc, "dns_rewrites_nxdomain").elements.empty());

  // A Country.mmdb of the user's own is noticed; a missing database is an
  // error member, exit 1.
  std::filesystem::create_directories(Data() + "velmora");
  std::filesystem::copy_file(fixtures::LayoutMmdb("iso-code"),
                             Data() + "velmora/Country.mmdb");
  // The copy in the user's folder does not take the place of this one: with the app folder's file
  // gone, the run is expected to fail although the other is there.
  std::filesystem::remove(AppDir() + "Country.mmdb");
  result = Info({"info", "--json"});
  EXPECT_EQ(result.exitCode, 1);
  // Replaces the document that `folders`, `pack`, `database` and `dns` refer into, so none of them
  // may be used after this line.
  doc = JsonValue();
  parsed = ParseJson(result.out, &doc);
  ASSERT_TRUE(parsed.ok()) << parsed.message() << result.out;
  EXPECT_TRUE(Member(Member(doc, "folders"), "user_country_database").boolValue);
  EXPECT_EQ(Member(Member(doc, "country_database"), "error").stringValue,
            "Country.mmdb file missed");
  // Asks FindMember directly because the member must be absent, which Member would report as a
  // failure.
  EXPECT_EQ(FindMember(Member(doc, "country_database"), "type"), nullptr);
}

TEST_F(InfoCliTest, UsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", "--bogus"},
        std::vector<std::string>{"info", "extra"},
        std::vector<std::string>{"info", "--dns-server", "nonsense"},
        std::vector<std::string>{"info", "--country-db"}}) {
    const fixtures::CliResult result = Info(args);
    // Exit code 2 sets a wrong command line apart from a file that cannot be read, which gives 1.
    // args.back() needs a list that is not empty, and the command name sees to that.
    EXPECT_EQ(result.exitCode, 2) << args.back();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Usage: velmora-cli"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora
