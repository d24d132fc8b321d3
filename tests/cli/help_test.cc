// velmora-cli's help, run as a process: what a new user reads before a
// first sort (every command and option with its default, the modes of the
// rule pack in use, the exit codes, an example per command), and the
// usage that follows a mistake.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/version.h"
#include "cli/cli_runner.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

const char kRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [
    {"id": 5, "key": "mx-domain-tld", "label": "MX first", "order": ["mx", "domain", "tld"]},
    {"id": 3, "key": "tld", "label": "TLD only", "order": ["tld"]}
  ],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]
})";

const char* const kCommands[] = {"sort",        "resolve", "lookup", "modes",
                                 "check-rules", "info",    "help"};

class HelpCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(AppDir());
    std::ofstream(AppDir() + "rulepack.json") << kRulePack;
  }

  std::string AppDir() const { return scratch_.dir() + "app/"; }

  fixtures::CliResult Run(std::vector<std::string> args) {
    return fixtures::RunCli(args, scratch_.path());
  }

  testing::TempDir scratch_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `text` with every line break and the indent after it made one space, so
// that a wrapped phrase is found whole.
std::string Flat(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    out += ' ';
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out;
}

TEST_F(HelpCliTest, HelpTellsEverythingAFirstSortNeeds) {
  const fixtures::CliResult result = Run({"--app-dir", AppDir(), "--help"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string& help = result.out;
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(Has(help, std::string("\n  ") + command)) << "listed";
    EXPECT_TRUE(Has(help, std::string("\n  velmora-cli ") + command))
        << "an example";
  }
  // Every option, with its default.
  for (const char* option :
       {"--mode MODE", "--threads N", "--delay-ms MS", "--json FILE",
        "--explain FILE", "--explain", "--quiet",
        "--app-dir DIR", "--country-db FILE", "--dns-server ADDR",
        "--dns-in-flight N",
        "--dns-rate QPS", "--help", "--version"}) {
    EXPECT_TRUE(Has(help, std::string("\n  ") + option)) << option;
  }
  const std::string flat = Flat(help);
  EXPECT_TRUE(Has(flat, "(default: the first mode, 5 mx-domain-tld)"));
  EXPECT_TRUE(Has(flat, "1 to 1000 (default: 10)"));
  EXPECT_TRUE(Has(flat,
                  "(default: 50: 10 workers sort at most 200 lines a "
                  "second, a million lines in about 1.4 hours)"));
  EXPECT_TRUE(Has(flat, "folder, " + AppDir() + ")"));
  EXPECT_TRUE(Has(flat, "(default: the system's resolver configuration)"));
  EXPECT_TRUE(Has(flat, "1 to 20000 (default: 1000)"));
  // The modes of the pack in use, and which of them ask DNS.
  EXPECT_TRUE(Has(help, "Modes of " + AppDir() + "rulepack.json"));
  EXPECT_TRUE(Has(help,
                  "\n  5  mx-domain-tld  MX first  asks DNS  (default)\n"
                  "  3  tld            TLD only  no DNS\n"));
  // The exit codes.
  for (const char* code : {"\n  0     success", "\n  1     refused input",
                           "\n  2     usage error", "\n  130   a sort"}) {
    EXPECT_TRUE(Has(help, code)) << code;
  }
  // Nothing wider than a terminal's usual 80 columns.
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    // The one exception: a long app folder path.
    if (!Has(line, AppDir())) {
      EXPECT_LE(line.size(), 79u) << line;
    }
    start = end + 1;
  }
  // --app-dir after --help counts as well.
  EXPECT_EQ(Run({"--help", "--app-dir", AppDir()}).out, help);
}

TEST_F(HelpCliTest, OneCommandsHelp) {
  const std::string sort = Run({"--app-dir", AppDir(), "help", "sort"}).out;
  EXPECT_TRUE(Has(sort, "Usage: velmora-cli [GLOBAL OPTIONS] sort"));
  EXPECT_TRUE(Has(sort, "\n  --threads N"));
  EXPECT_TRUE(Has(sort, "  3  tld            TLD only  no DNS\n"));
  EXPECT_TRUE(Has(sort, "\n  130   a sort"));
  EXPECT_TRUE(Has(sort, "Example:\n  velmora-cli sort "));
  EXPECT_FALSE(Has(sort, "check-rules [FILE]")) << "only sort's help";
  // The same as the command's own --help.
  EXPECT_EQ(Run({"--app-dir", AppDir(), "sort", "--help"}).out, sort);
  EXPECT_EQ(Run({"--app-dir", AppDir(), "sort", "list.txt", "--help"}).out,
            sort);

  const fixtures::CliResult lookup =
      Run({"--app-dir", AppDir(), "help", "lookup"});
  EXPECT_EQ(lookup.exitCode, 0);
  EXPECT_TRUE(Has(lookup.out, "Example:\n  velmora-cli lookup "));
  EXPECT_FALSE(Has(lookup.out, "Modes of")) << "lookup takes no mode";

  EXPECT_EQ(Run({"--app-dir", AppDir(), "help"}).out,
            Run({"--app-dir", AppDir(), "--help"}).out);
  const fixtures::CliResult unknown = Run({"help", "sotr"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_TRUE(Has(unknown.err, "unknown command sotr")) << unknown.err;
}

// A rule pack that cannot be loaded leaves the help whole, with a line that
// says why no modes are listed.
TEST_F(HelpCliTest, HelpWithoutARulePackSaysWhyTheModesAreMissing) {
  std::ofstream(AppDir() + "rulepack.json") << "{\"schema\": \"rules/v1\", ";
  const fixtures::CliResult result = Run({"--app-dir", AppDir(), "--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(Has(Flat(result.out), "Modes: none listed, the rule pack " +
                                        AppDir() +
                                        "rulepack.json could not "
                                        "be loaded: "))
      << result.out;
  EXPECT_TRUE(Has(Flat(result.out), "(default: the rule pack's first mode)"));
  EXPECT_TRUE(Has(result.out, "\n  130   a sort"));

  std::filesystem::remove(AppDir() + "rulepack.json");
  const std::string missing =
      Run({"--app-dir", AppDir(), "help", "resolve"}).out;
  EXPECT_TRUE(Has(Flat(missing), "cannot open rulepack.json")) << missing;
}

TEST_F(HelpCliTest, TheVersion) {
  const fixtures::CliResult result = Run({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string(kVersionText) + "\n");
  EXPECT_TRUE(
      std::regex_match(result.out, std::regex("v[0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << result.out;
  EXPECT_TRUE(Has(Run({"--help"}).out,
                  "velmora-cli " + std::string(kVersionText) + " sorts"));
}

TEST_F(HelpCliTest, UsageErrorsPointToTheHelp) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"sotr"}, {"--verbose"}}) {
    const fixtures::CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Has(result.err, "Usage: velmora-cli [GLOBAL OPTIONS] COMMAND"));
    EXPECT_TRUE(Has(result.err, "\"velmora-cli --help\" lists every option"));
  }
}

}  // namespace
}  // namespace velmora
