// Runs the built velmora-cli on a temporary app directory and checks what
// check-rules and modes print and how they exit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using Outcome = fixtures::CliResult;

// Each test writes a rule pack into its own app directory, runs the program on it, and compares
// the exit code, stdout and stderr. Three exit codes are told apart: 0 for success, 1 for a pack
// that does not load, 2 for a wrong command line. Google Test builds a new fixture for each test,
// so packs never leak between tests, but within one test a pack stays on disk until it is
// overwritten or removed.
class RulesCommandsTest : public ::testing::Test {
 protected:
  // appDir_ is only a path until this runs. An ofstream does not create missing directories, so
  // without this step WriteRulePack would write nothing and raise no error.
  void SetUp() override { std::filesystem::create_directory(appDir_); }

  void WriteRulePack(const std::string& text,
                     const std::string& name = "rulepack.json") {
    // Opening truncates, so a second pack under the same name replaces the first. Binary mode
    // keeps the bytes as given, which the cases with a byte order mark or a lone 0xFF rely on.
    std::ofstream(appDir_ + "/" + name, std::ios::binary) << text;
  }

  // Runs velmora-cli with `args`, stdout and stderr caught in files.
  Outcome Run(const std::vector<std::string>& args) {
    return fixtures::RunCli(args, root_.path());
  }

  // Must stay declared before appDir_, whose initializer calls root_.path(): members are
  // initialized in order of declaration.
  testing::TempDir root_;
  const std::string appDir_ = root_.path() + "/app";
};

const char kGoodPack[] = R"({
  "schema": "rules/v1",
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "United Kingdom", "match": ".co.uk|.uk", "file": "uk.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ],
  "modes": [
    {"id": 0, "key": "mx-domain-tld", "label": "MX \u2192 Domain", "order": ["mx", "domain", "tld"]},
    {"id": 3, "key": "tld", "label": "TLD only \u00e9", "order": ["tld"]}
  ],
  "aliases": [{"from": "Czechia", "to": "Czech Republic"}]
})";

TEST_F(RulesCommandsTest, CheckRulesAcceptsAGoodPack) {
  WriteRulePack(kGoodPack);
  const Outcome o = Run({"--app-dir", appDir_, "check-rules"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "OK: 3 entries, 2 modes, 1 aliases\n");
  EXPECT_EQ(o.err, "");

  // The global option may also follow the command; an explicit FILE wins
  // over the app directory's rulepack.json.
  WriteRulePack(R"({"schema":"rules/v1",
      "entries":[{"name":"O","match":"","file":"o","fallback":"mx"}],
      "modes":[{"id":1,"key":"k","label":"L","order":["tld"]}]})",
                "other.json");
  // rulepack.json with its 3 entries is still in the app directory, so the count of 1 entry proves
  // that other.json was read. That pack has no aliases member, which counts as 0 and is no error.
  const Outcome file =
      Run({"check-rules", appDir_ + "/other.json", "--app-dir", appDir_});
  EXPECT_EQ(file.exitCode, 0);
  EXPECT_EQ(file.out, "OK: 1 entries, 1 modes, 0 aliases\n");
}

TEST_F(RulesCommandsTest, CheckRulesReportsTheLoadersMessage) {
  // In the last case only the names clash, as the patterns and files differ: A and a followed by
  // the same byte count as one name. The message quotes the second spelling, with the invalid byte
  // 0xFF shown as U+FFFD (EF BF BD).
  const struct {
    std::string what;
    std::string pack;  // empty: no rulepack.json at all
    std::string err;
  } cases[] = {
      {"missing file", "", "cannot open rulepack.json\n"},
      {"schema error",
       R"({"schema":"rules/v1","entries":[{"name":"O","match":"","file":"o","fallback":"mx"}],"modes":[]})",
       "modes is missing or empty\n"},
      {"syntax error", "\xEF\xBB\xBF{}", "unexpected character\n"},
      {"quoted value in the 8-bit encoding",
       "{\"schema\":\"rules/"
       "v1\",\"entries\":[{\"name\":\"A\xFF\",\"match\":\".a\","
       "\"file\":\"a\"},{\"name\":\"a\xFF\",\"match\":\".b\",\"file\":\"b\"}],"
       "\"modes\":[{\"id\":0,\"key\":\"k\",\"label\":\"L\",\"order\":[\"tld\"]}"
       "]}",
       "duplicate country name: a\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not per case, so the pack of the case before has to go. Removing a
    // file that is not there is no error, which the first case needs.
    std::filesystem::remove(appDir_ + "/rulepack.json");
    if (!c.pack.empty()) WriteRulePack(c.pack);
    const Outcome o = Run({"--app-dir", appDir_, "check-rules"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(RulesCommandsTest, ModesListsIdKeyAndShownLabel) {
  WriteRulePack(kGoodPack);
  const Outcome o = Run({"--app-dir", appDir_, "modes"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out,
            "0\tmx-domain-tld\tMX \xE2\x86\x92 Domain\n"
            "3\ttld\tTLD only \xC3\xA9\n");
  EXPECT_EQ(o.err, "");

  // A label that is not valid UTF-8 is shown as the window shows it.
  WriteRulePack(
      "{\"schema\":\"rules/v1\",\"entries\":[{\"name\":\"O\",\"match\":\"\","
      "\"file\":\"o\",\"fallback\":\"mx\"}],\"modes\":[{\"id\":7,\"key\":"
      "\"k\",\"label\":\"bad \xFF\",\"order\":[\"tld\"]}]}");
  const Outcome shown = Run({"--app-dir", appDir_, "modes"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.out, "7\tk\tbad \xEF\xBF\xBD\n");

  // This is valid JSON, so it gets past the parser and fails on the schema instead.
  WriteRulePack("{}");
  const Outcome bad = Run({"--app-dir", appDir_, "modes"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "unsupported or missing schema\n");
}

TEST_F(RulesCommandsTest, UsageErrorsExitWithTwo) {
  // With a good pack in place, a failure can only come from the arguments.
  WriteRulePack(kGoodPack);
  // 0 and 20001 lie just outside the accepted range for --dns-in-flight, whose ends 1 and 20000
  // are tried below. " 5" and "+5" are refused although strtol would read both as 5.
  const std::vector<std::string> cases[] = {
      {"--app-dir", appDir_, "no-such-command"},
      {"--app-dir", appDir_, "check-rules", "a.json", "b.json"},
      {"--app-dir", appDir_, "check-rules", "--strict"},
      {"--app-dir", appDir_, "modes", "extra"},
      {"--app-dir", appDir_, "--dns-in-flight", "0", "modes"},
      {"--app-dir", appDir_, "--dns-in-flight", "20001", "modes"},
      {"--app-dir", appDir_, "--dns-in-flight=many", "modes"},
      {"--app-dir", appDir_, "--dns-in-flight", " 5", "modes"},
      {"--app-dir", appDir_, "--dns-in-flight", "+5", "modes"},
      {"--app-dir", appDir_, "--dns-rate", "-1", "modes"},
      {"--app-dir", appDir_, "--dns-rate", "2.5", "modes"},
      {"--app-dir", appDir_, "modes", "--dns-rate"},
      {"--app-dir"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const Outcome o = Run(args);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("Usage: velmora-cli"), std::string::npos) << o.err;
  }
  // In range, before or after the command, they are taken.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--app-dir", appDir_, "--dns-in-flight",
                                 "20000", "--dns-rate=0", "modes"},
        std::vector<std::string>{"--app-dir", appDir_, "modes",
                                 "--dns-in-flight=1", "--dns-rate", "50"}}) {
    // args[3] is "20000" in the first list and "--dns-in-flight=1" in the second, so a failure
    // shows which one it was.
    EXPECT_EQ(Run(args).exitCode, 0) << args[3];
  }
}

}  // namespace
}  // namespace velmora
