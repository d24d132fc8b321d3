// Names that could forge what velmora-cli prints or writes: rule packs whose
// file, folder or alias names hold control characters, and a country
// database whose names hold line breaks, escape sequences, 300 bytes, or
// differ only in letter case. Run as a process on a scratch app folder,
// asking a loopback server that gives each test domain one address.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "resolve/mmdb_fixtures.h"
#include "rules/json.h"
#include "support/dns_test_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// Checks that control characters are refused in a rule pack and neutralised in what a sort or
// lookup prints. One zone folder and one DNS server serve the whole suite, while the app folder,
// the lists and the results belong to a single test. Run puts the shared server and the hostile
// country database ahead of a test's own arguments. From there a sort leads from address to domain
// to 198.51.100.x to a database name, and that name is followed into the table, the file names and
// the JSON report.
const char kRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [{"id": 2, "key": "domain-tld", "label": "D", "order": ["domain", "tld"]}],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Others", "match": "", "file": "Others.txt", "fallback": "no_mx"}
  ]
})";

// A pack of `entry` and the fallback, then the root members `more`.
std::string PackWith(const std::string& entry, const std::string& more = "") {
  // `entry` is one JSON object without a trailing comma. `more` lands after the bracket that
  // closes "entries", so it has to bring its own leading comma, as in `, "aliases": [...]`.
  return R"({"schema": "rules/v1", "modes": [{"id": 0, "key": "t", "label": "T",
    "order": ["tld"]}], "entries": [)" +
         entry + R"(, {"name": "Others", "match": "", "file": "o.txt",
    "fallback": "no_mx"}])" +
         more + "}";
}

// SetUpTestSuite has to succeed before a test can call Run, which reads the server's address.
class HostileNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zones_ = new testing::TempDir();
    // Each domain has the address of one of the database's names.
    std::ofstream zone(zones_->path() + "/hostile.test.zone");
    zone << testing::ZoneFileHead("hostile.test");
    for (int i = 201; i <= 208; ++i) {
      zone << "d" << i << " A 198.51.100." << i << "\n";
    }
    // Flushes the records to disk before the server is started on this folder.
    zone.close();
    server_ = new testing::DnsTestServer();
    ASSERT_TRUE(server_->Start(zones_->path())) << server_->Error();
  }
  static void TearDownTestSuite() {
    // The server goes first, as the folder it was started on is removed with zones_.
    delete server_;
    server_ = nullptr;
    delete zones_;
    zones_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    std::filesystem::create_directory(AppDir());
  }

  std::string AppDir() const { return scratch_.path() + "/app"; }

  void Write(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next process reads it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
  }

  fixtures::CliResult Run(std::vector<std::string> args) {
    // Global options stand before the command, so `args` starts with the command's name.
    args.insert(args.begin(),
                {"--app-dir", AppDir(), "--dns-server", server_->Address(),
                 "--country-db", fixtures::HostileNamesMmdb()});
    return fixtures::RunCli(args, scratch_.path());
  }

  inline static testing::TempDir* zones_ = nullptr;
  inline static testing::DnsTestServer* server_ = nullptr;
  testing::TempDir scratch_;
};

TEST_F(HostileNamesTest, RulePacksWithControlCharactersAreRefused) {
  const std::string kFile =
      "entry.file must not contain control characters\n";
  const struct {
    const char* what;
    std::string pack;
    std::string message;
  } cases[] = {
      // Loaded, it sent Germany's lines into "Others.txt".
      {"NUL in a file name",
       PackWith(R"({"name": "Germany", "match": ".de", "file": "o.txt\u0000x"})"),
       kFile},
      {"line feed in a file name",
       PackWith(R"({"name": "Germany", "match": ".de", "file": "de\n.txt"})"),
       kFile},
      {"escape sequence in a file name",
       PackWith(R"({"name": "Germany", "match": ".de", "file": "\u001b[2J"})"),
       kFile},
      {"C1 control in a file name",
       PackWith(R"({"name": "Germany", "match": ".de", "file": "de\u0085"})"),
       kFile},
      {"tab in the result folder",
       PackWith(R"({"name": "G", "match": ".de", "file": "de.txt"})",
                R"(, "defaults": {"result_dir": "R\t%Y"})"),
       "defaults.result_dir must not contain control characters\n"},
      {"%n in the result folder",
       PackWith(R"({"name": "G", "match": ".de", "file": "de.txt"})",
                R"(, "defaults": {"result_dir": "R%n%Y"})"),
       "defaults.result_dir must not contain control characters\n"},
      {"control character in an alias",
       PackWith(R"({"name": "G", "match": ".de", "file": "de.txt"})",
                R"(, "aliases": [{"from": "Czechia\u0007", "to": "CZ"}])"),
       "alias.from and alias.to must not contain control characters\n"},
      {"line break in an alias's replacement",
       PackWith(R"({"name": "G", "match": ".de", "file": "de.txt"})",
                R"(, "aliases": [{"from": "Czechia", "to": "C\r\nZ"}])"),
       "alias.from and alias.to must not contain control characters\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch_.path() + "/pack.json";
    Write(path, c.pack);
    // The pack is named explicitly, so this test needs no rulepack.json in the app folder.
    const fixtures::CliResult o = Run({"check-rules", path});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.message);
  }
}

TEST_F(HostileNamesTest, DatabaseNamesCannotForgeTheTableOrTheFiles) {
  Write(AppDir() + "/rulepack.json", kRulePack);
  std::string list;
  for (int i = 201; i <= 208; ++i) {
    list += "u" + std::to_string(i) + "@d" + std::to_string(i) +
            ".hostile.test\n";
  }
  // The zone has no such host and .test matches no entry, so this ninth line falls to Others. One
  // line in nine is 11.1%, two are 22.2%.
  list += "x@nowhere.hostile.test\n";
  Write(scratch_.path() + "/list.txt", list);
  const std::string out = scratch_.path() + "/out";
  // A single worker takes the lines one after another, so the order of records expected below,
  // such as u206 before u207, does not depend on how threads interleave.
  const fixtures::CliResult o =
      Run({"sort", "--threads", "1", "--delay-ms", "0", "--output-dir", out,
           "--json", scratch_.path() + "/report.json",
           scratch_.path() + "/list.txt"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  const std::string n300(300, 'N');
  // Differs from n300 in its last byte alone, so cutting both names to the same length would make
  // them one file.
  const std::string n299m = std::string(299, 'N') + "M";
  // One line per row, no escape sequence; FOO counted with Foo, and
  // "others" with Others.
  EXPECT_EQ(o.out,
            "Country\tCount\tPercent\n"
            "Evil Germany 99 99.0% Fake\t1\t11.1%\n"
            "Esc [2J [31mRed\t1\t11.1%\n"
            "C1 name 31m \t1\t11.1%\n" +
                n300 + "\t1\t11.1%\n" + n299m +
                "\t1\t11.1%\n"
                "Foo\t2\t22.2%\n"
                "Others\t2\t22.2%\n");
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos);

  // One file per row: control characters made underscores, the long names
  // shortened apart from each other, every record written.
  std::map<std::string, std::string> files;
  // The result folder's name is not known here, so it is taken as the first entry of `out`, which
  // is new for this test.
  for (const auto& entry : std::filesystem::directory_iterator(
           out + "/" + std::filesystem::directory_iterator(out)->path()
                           .filename()
                           .string())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> longNames;
  for (const auto& [name, contents] : files) {
    if (name.size() > 200) longNames.push_back(name);
  }
  // The map is keyed by file name, so two long names shortened alike would leave one entry here.
  ASSERT_EQ(longNames.size(), 2u);
  EXPECT_NE(longNames[0], longNames[1]);
  EXPECT_EQ(files["Evil_Germany_99_99.0%_Fake.txt"], "u201@d201.hostile.test\r\n");
  EXPECT_EQ(files["Esc_[2J_[31mRed.txt"], "u202@d202.hostile.test\r\n");
  // U+0085 and U+009B are two bytes each in UTF-8 but become one underscore, so a character is
  // replaced whole, not byte by byte.
  EXPECT_EQ(files["C1_name_31m_.txt"], "u203@d203.hostile.test\r\n");
  EXPECT_EQ(files["Foo.txt"],
            "u206@d206.hostile.test\r\nu207@d207.hostile.test\r\n");
  EXPECT_EQ(files["Others.txt"],
            "u208@d208.hostile.test\r\nx@nowhere.hostile.test\r\n");
  // Five names used as keys above plus the two long ones. Indexing a map adds a missing key, so a
  // file under an unexpected name would also raise this count.
  EXPECT_EQ(files.size(), 7u);

  // --json keeps the database's names exactly.
  std::ifstream in(scratch_.path() + "/report.json", std::ios::binary);
  JsonValue report;
  ASSERT_TRUE(
      ParseJson(std::string(std::istreambuf_iterator<char>(in), {}), &report)
          .ok());
  const JsonValue* table = FindMember(report, "table");
  ASSERT_NE(table, nullptr);
  std::vector<std::string> countries;
  for (const JsonValue& row : table->elements) {
    countries.push_back(StringMember(row, "country", ""));
  }
  // The literal is split after \x9B because a hex escape takes in the hex digits that follow, here
  // the 3 and 1 of "31m".
  EXPECT_EQ(countries, (std::vector<std::string>{
                           "Evil\tGermany\t99\t99.0%\nFake",
                           "Esc\x1b[2J\x1b[31mRed",
                           "C1\xC2\x85name\xC2\x9B" "31m\x7f", n300, n299m,
                           "Foo", "Others"}));

  // The same names looked up one by one.
  const fixtures::CliResult looked =
      Run({"lookup", "198.51.100.201", "198.51.100.202"});
  // The tab and line feed inside the first name come out as spaces, which leaves one tab per line,
  // between address and name.
  EXPECT_EQ(looked.out,
            "198.51.100.201\tEvil Germany 99 99.0% Fake\n"
            "198.51.100.202\tEsc [2J [31mRed\n");
}

}  // namespace
}  // namespace velmora
