// velmora-cli resolve, run as a process on a scratch app folder holding the
// fixture database and a small rule pack, asking the loopback test server.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/open_failure.h"
#include "resolve/mmdb_fixtures.h"
#include "rules/rule_tables.h"
#include "support/delay_proxy.h"
#include "support/dns_test_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// The first mode is the default; mode 8 stops at a null MX.
const char kRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [
    {"id": 5, "key": "mx-domain-tld", "label": "M", "order": ["mx", "domain", "tld"],
     "null_mx": "skip_domain"},
    {"id": 3, "key": "tld", "label": "T", "order": ["tld"]},
    {"id": 8, "key": "mx", "label": "X", "order": ["mx"], "null_mx": "stop"}
  ],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Testland", "match": ".test", "file": "test.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ],
  "aliases": [{"from": "japan", "to": "Nippon"}]
})";

class ResolveCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::DnsTestServer();
    ASSERT_TRUE(server_->Start(testing::TestZoneDirectory()))
        << server_->Error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  std::string AppDir() const { return scratch_.path() + "/app"; }
  std::string Database() const { return AppDir() + "/Country.mmdb"; }
  std::string RulePackPath() const { return AppDir() + "/rulepack.json"; }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    std::filesystem::create_directory(AppDir());
  }

  void InstallDatabase() {
    std::filesystem::copy_file(fixtures::CountryTestMmdb(), Database());
  }
  void InstallRulePack(const std::string& text = kRulePack) {
    std::ofstream(RulePackPath(), std::ios::binary) << text;
  }

  // resolve with the loopback server, then `args`.
  fixtures::CliResult Resolve(std::vector<std::string> args) {
    args.insert(args.begin(), {"--app-dir", AppDir(), "--dns-server",
                               server_->Address(), "resolve"});
    return fixtures::RunCli(args, scratch_.path());
  }

  static testing::DnsTestServer* server_;
  testing::TempDir scratch_;
};

testing::DnsTestServer* ResolveCliTest::server_ = nullptr;

TEST_F(ResolveCliTest, PrintsTheCountryOfEachDomainUnderTheMode) {
  InstallDatabase();
  InstallRulePack();
  const std::vector<std::string> domains = {
      "order.velmora.test",  "host.velmora.test", "nullhost.velmora.test",
      "v6only.velmora.test", "EXAMPLE.DE",        "nocountry.velmora.test",
      "nothing.invalid"};
  const std::string defaultMode =
      "order.velmora.test\tFrance\n"
      "host.velmora.test\tGermany\n"
      "nullhost.velmora.test\tTestland\n"
      "v6only.velmora.test\tNippon\n"
      "EXAMPLE.DE\tGermany\n"
      "nocountry.velmora.test\tTestland\n"
      "nothing.invalid\t\n";
  const std::string tldMode =
      "order.velmora.test\tTestland\n"
      "host.velmora.test\tTestland\n"
      "nullhost.velmora.test\tTestland\n"
      "v6only.velmora.test\tTestland\n"
      "EXAMPLE.DE\tGermany\n"
      "nocountry.velmora.test\tTestland\n"
      "nothing.invalid\t\n";
  const std::string mxMode =
      "order.velmora.test\tFrance\n"
      "host.velmora.test\t\n"
      "nullhost.velmora.test\t\n"
      "v6only.velmora.test\t\n"
      "EXAMPLE.DE\t\n"
      "nocountry.velmora.test\t\n"
      "nothing.invalid\t\n";
  struct Case {
    std::vector<std::string> mode;
    std::string out;
  };
  // A mode by its id or by its key, the key's letter case aside.
  const std::vector<Case> cases = {
      {{}, defaultMode},
      {{"--mode", "5"}, defaultMode},
      {{"--mode", "mx-domain-tld"}, defaultMode},
      {{"--mode=3"}, tldMode},
      {{"--mode", "tld"}, tldMode},
      {{"--mode=TLD"}, tldMode},
      {{"--mode", "8"}, mxMode},
      {{"--mode", "mx"}, mxMode},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.mode;
    args.insert(args.end(), domains.begin(), domains.end());
    const fixtures::CliResult result = Resolve(args);
    const std::string what = c.mode.empty() ? "default" : c.mode.back();
    EXPECT_EQ(result.exitCode, 0) << what;
    EXPECT_EQ(result.out, c.out) << what;
    EXPECT_EQ(result.err, "") << what;
  }
}

TEST_F(ResolveCliTest, ModeMayFollowTheDomains) {
  InstallDatabase();
  InstallRulePack();
  const fixtures::CliResult result =
      Resolve({"order.velmora.test", "--mode", "3"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "order.velmora.test\tTestland\n");
}

// A backslash is no escape in a list: the name is asked as written (no
// such domain, so the TLD decides), not as the name without it, which the
// zone has (Germany).
TEST_F(ResolveCliTest, ABackslashInADomainIsAskedAsWritten) {
  InstallDatabase();
  InstallRulePack();
  const fixtures::CliResult result = Resolve({"ho\\st.velmora.test"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "ho\\st.velmora.test\tTestland\n");
}

// The domain as given, the country of its ASCII form: the spellings of one
// domain are one name (one MX question), and one without an ASCII form is
// classified as written, with a word on stderr.
TEST_F(ResolveCliTest, DomainsInTheirOwnScriptAreAskedByTheirAsciiForm) {
  InstallDatabase();
  InstallRulePack();
  const int64_t mxBefore = server_->Counter("query-type[MX]");
  fixtures::CliResult result = Resolve(
      {"--mode", "mx", "пример.рф", "ПРИМЕР.РФ", "xn--e1afmkfd.xn--p1ai"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "пример.рф\tGermany\n"
            "ПРИМЕР.РФ\tGermany\n"
            "xn--e1afmkfd.xn--p1ai\tGermany\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(server_->Counter("query-type[MX]") - mxBefore, 1);

  result = Resolve({"--mode", "tld", "Bücher.De", "b\xFF.de", "😀.test"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "Bücher.De\tGermany\n"
            "b\xFF.de\tGermany\n"
            "😀.test\tTestland\n");
  for (const std::string domain : {"b\xFF.de", "😀.test"}) {
    EXPECT_NE(result.err.find(domain +
                              ": could not be converted to its ASCII form ("),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(result.err.find("Bücher"), std::string::npos) << result.err;
}

// A resolver that answers names that do not exist (the relay in front of
// the test server, lying as ISP resolvers do) is named once on stderr, and
// a dead domain still goes on to its TLD; the explanation says why, in the
// rows of sort --explain. An honest server is not named.
TEST_F(ResolveCliTest, AServerThatAnswersNamesThatDoNotExistIsNamed) {
  InstallDatabase();
  InstallRulePack();
  testing::DelayProxy liar;
  liar.SetRewriteNameErrors("192.0.2.77", "2001:db8::77");
  ASSERT_TRUE(liar.Start(server_->Port(), std::chrono::milliseconds(0)))
      << liar.Error();
  const std::string header = "domain,ascii,lines,country,step,detail\r\n";
  const std::string rows =
      "Dead.velmora.test,dead.velmora.test,1,Testland,tld,.test\r\n"
      "host.velmora.test,host.velmora.test,1,Germany,domain,192.0.2.10\r\n";
  for (const bool lying : {true, false}) {
    SCOPED_TRACE(lying ? "lying" : "honest");
    const fixtures::CliResult result = fixtures::RunCli(
        {"--app-dir", AppDir(), "--dns-server",
         lying ? liar.Address() : server_->Address(), "resolve", "--explain",
         "Dead.velmora.test", "host.velmora.test"},
        scratch_.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, header + rows);
    EXPECT_EQ(result.err,
              lying ? "The DNS server " + liar.Address() +
                          " answers names that do not exist (it gave "
                          "192.0.2.77 for a random name): its answers that "
                          "hold only such addresses count as \"no such "
                          "domain\", so a dead domain goes on to the next step "
                          "as with an honest server.\n"
                    : "");
  }
  // Why a dead domain found no country, step by step, in the TLD-less
  // mode.
  const fixtures::CliResult mx = fixtures::RunCli(
      {"--app-dir", AppDir(), "--dns-server", liar.Address(), "resolve",
       "--explain", "--mode", "mx", "dead.velmora.test"},
      scratch_.path());
  EXPECT_EQ(mx.out, header + "dead.velmora.test,dead.velmora.test,1,,,"
                             "mx: no such domain\r\n");
  // info asks the servers as a run does, and says the same.
  const fixtures::CliResult info = fixtures::RunCli(
      {"--app-dir", AppDir(), "--dns-server", liar.Address(), "info"},
      scratch_.path());
  EXPECT_NE(info.out.find("\nNonexistent names: The DNS server " +
                          liar.Address() +
                          " answers names that do not exist (it gave "
                          "192.0.2.77 for a random name): "),
            std::string::npos)
      << info.out;
}

TEST_F(ResolveCliTest, UsageErrorsComeBeforeAnyFile) {
  // Neither database nor rule pack: a usage error must still say so first.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"resolve"}, "DOMAIN"},
      {{"resolve", "--mode"}, "--mode"},
      {{"resolve", "x.test", "--mode"}, "--mode"},
      {{"resolve", "--mode=", "x.test"}, "--mode"},
      {{"resolve", "-q", "x.test"}, "-q"},
      {{"--dns-server", "300.1.1.1", "resolve", "x.test"},
       "invalid DNS server \"300.1.1.1\""},
      {{"resolve", "x.test", "--dns-server=127.0.0.1:0"},
       "invalid DNS server \"127.0.0.1:0\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--app-dir", AppDir()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const fixtures::CliResult result = fixtures::RunCli(args, scratch_.path());
    EXPECT_EQ(result.exitCode, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage: velmora-cli"), std::string::npos)
        << c.message;
  }
}

// A mode the pack does not have is a usage error, never another mode: the
// message lists the pack's modes.
TEST_F(ResolveCliTest, UnknownModesAreUsageErrorsThatListTheModes) {
  InstallDatabase();
  InstallRulePack();
  for (const char* mode : {"42", "0", "abc", "3x", "99999999999", "mx-tld"}) {
    SCOPED_TRACE(mode);
    const fixtures::CliResult result = Resolve({"--mode", mode, "x.test"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no mode \"" + std::string(mode) + "\" in " +
                              RulePackPath()),
              std::string::npos)
        << result.err;
    for (const char* line : {"  5  mx-domain-tld  M  asks DNS  (default)\n",
                             "  3  tld            T  no DNS\n",
                             "  8  mx             X  asks DNS\n"}) {
      EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    }
    EXPECT_NE(result.err.find("Usage: velmora-cli"), std::string::npos);
  }
}

// The loader's message for a rule pack file.
std::string RulePackFailure(const std::string& path) {
  ActiveRules rules;
  const Status loaded = LoadRulePackFile(path, &rules);
  return loaded.ok() ? "(loaded)" : loaded.message();
}

TEST_F(ResolveCliTest, RefusesAsTheWindowDoesAtStartUp) {
  // The database is checked first: without it the rule pack is not read.
  fixtures::CliResult result = Resolve({"host.velmora.test"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Country.mmdb file missed\n");

  InstallRulePack();
  result = Resolve({"host.velmora.test"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Country.mmdb file missed\n");

  std::filesystem::create_directory(Database());
  const std::string openFailure = fixtures::DatabaseOpenFailure(Database());
  ASSERT_EQ(openFailure.rfind("Failed to open the MMDB database \"", 0), 0u)
      << openFailure;
  result = Resolve({"host.velmora.test"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, openFailure + "\n");

  std::filesystem::remove(Database());
  InstallDatabase();
  std::filesystem::remove(RulePackPath());
  result = Resolve({"host.velmora.test"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "cannot open rulepack.json\n");

  InstallRulePack(R"({"schema":"rules/v1","entries":[],"modes":[]})");
  const std::string badPack = RulePackFailure(RulePackPath());
  ASSERT_NE(badPack, "(loaded)");
  result = Resolve({"host.velmora.test"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, badPack + "\n");
}

}  // namespace
}  // namespace velmora
