// velmora-cli sort, run as a process on a scratch app folder with a small
// rule pack and the fixture database. The runs use the TLD-only mode and a
// DNS server address where nothing listens, so nothing leaves the machine.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "resolve/mmdb_fixtures.h"
#include "support/dns_test_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

const char kRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [
    {"id": 3, "key": "tld", "label": "T", "order": ["tld"]}
  ],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Austria", "match": ".at", "file": "at.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]
})";

// The same pack with a result directory whose parent does not exist: every
// record of a run is then unwritten.
const char kUnwritablePack[] = R"({
  "schema": "rules/v1",
  "defaults": {"result_dir": "missing/Result_%Y"},
  "modes": [{"id": 3, "key": "tld", "label": "T", "order": ["tld"]}],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]
})";

std::string ReadFile(const std::string& path) {
  return fixtures::CliProcess::Slurp(path);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Waits up to `timeout` for `done` to hold.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The path after "Result directory: " on stderr.
std::string ResultDirectoryOf(const std::string& err) {
  const std::string marker = "Result directory: ";
  const size_t at = err.find(marker);
  if (at == std::string::npos) return std::string();
  const size_t end = err.find('\n', at);
  return err.substr(at + marker.size(), end - at - marker.size());
}

// Table rows after the header: country -> count.
std::map<std::string, int> TableCounts(const std::string& out) {
  std::map<std::string, int> counts;
  size_t start = out.find('\n');
  while (start != std::string::npos && start + 1 < out.size()) {
    const size_t end = out.find('\n', start + 1);
    const std::string line = out.substr(start + 1, end - start - 1);
    const size_t tab = line.find('\t');
    counts[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
    start = end;
  }
  return counts;
}

size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++n;
  }
  return n;
}

class SortCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(AppDir());
    std::filesystem::copy_file(fixtures::CountryTestMmdb(), AppDir() + "/Country.mmdb");
    WriteFile(AppDir() + "/rulepack.json", kRulePack);
    deadServer_ = "127.0.0.1:" + std::to_string(testing::UnusedPort());
  }

  std::string AppDir() const { return scratch_.path() + "/app"; }
  std::string ListPath() const { return scratch_.path() + "/list.txt"; }

  std::vector<std::string> SortArgs(std::vector<std::string> options) const {
    std::vector<std::string> args = {"--app-dir", AppDir(), "--dns-server",
                                     deadServer_, "sort"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  fixtures::CliResult Sort(std::vector<std::string> options) {
    return fixtures::RunCli(SortArgs(std::move(options)), scratch_.path());
  }

  bool ResultDirectoryExists() const {
    for (const auto& entry : std::filesystem::directory_iterator(AppDir())) {
      if (entry.path().filename().string().rfind("Result_", 0) == 0) return true;
    }
    return false;
  }

  testing::TempDir scratch_;
  std::string deadServer_;
};

TEST_F(SortCliTest, SortsPrintsTheTableAndWritesTheFiles) {
  WriteFile(ListPath(),
            "a@x.de\n"
            "b@y.at\r\n"
            "c@z.com\n"
            "\t  d@w.de  \r\n"
            "junk without address\n"
            "\n"
            "\"e@v.de\",Name\n"
            "f@u.AT");
  const fixtures::CliResult result =
      Sort({"--threads", "1", "--delay-ms", "0", "--mode", "3", ListPath()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "Country\tCount\tPercent\n"
            "Germany\t3\t50.0%\n"
            "Austria\t2\t33.3%\n"
            "Others\t1\t16.7%\n");
  const std::string dir = ResultDirectoryOf(result.err);
  ASSERT_FALSE(dir.empty()) << result.err;
  EXPECT_EQ(dir.rfind(AppDir() + "/Result_", 0), 0u) << dir;
  EXPECT_EQ(ReadFile(dir + "de.txt"), "a@x.de\r\nd@w.de\r\ne@v.de,Name\r\n");
  EXPECT_EQ(ReadFile(dir + "at.txt"), "b@y.at\r\nf@u.AT\r\n");
  EXPECT_EQ(ReadFile(dir + "others.txt"), "c@z.com\r\n");
}

TEST_F(SortCliTest, RefusalsExitOneAndCreateNothing) {
  WriteFile(ListPath(), "a@x.de\n");
  std::filesystem::create_directory(scratch_.path() + "/folder");
  struct Case {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{scratch_.path() + "/missing.txt"}, "missing.txt\" does not exist"},
      {{scratch_.path() + "/folder"}, "is a folder"},
      {{""}, "Please select the mail list file!"},
      {{"--threads", "0", ListPath()}, "Thread count must be more than 0!"},
      {{"--threads", "-4", ListPath()}, "Thread count must be more than 0!"},
  };
  for (const Case& c : cases) {
    const fixtures::CliResult result = Sort(c.options);
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_FALSE(ResultDirectoryExists()) << c.message;
  }
}

TEST_F(SortCliTest, UsageErrorsExitTwo) {
  WriteFile(ListPath(), "a@x.de\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--threads", "many", ListPath()},
      {"--delay-ms", "-1", ListPath()},
      {"--mode", "x", ListPath()},
      {"--threads"},
      {"--fast", ListPath()},
      {ListPath(), ListPath()},
  };
  for (const auto& options : cases) {
    const fixtures::CliResult result = Sort(options);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("Usage:"), std::string::npos);
  }
  EXPECT_FALSE(ResultDirectoryExists());
}

TEST_F(SortCliTest, MissingDatabaseIsRefused) {
  std::filesystem::remove(AppDir() + "/Country.mmdb");
  WriteFile(ListPath(), "a@x.de\n");
  const fixtures::CliResult result = Sort({ListPath()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Country.mmdb file missed\n");
  EXPECT_FALSE(ResultDirectoryExists());
}

TEST_F(SortCliTest, UnwrittenRecordsAreReportedAndFailTheRun) {
  WriteFile(AppDir() + "/rulepack.json", kUnwritablePack);
  WriteFile(ListPath(), "a@x.de\nb@y.de\nc@z.com\n");
  const fixtures::CliResult result =
      Sort({"--threads", "2", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("3 records could not be written"), std::string::npos)
      << result.err;
  // The lines are still counted and shown.
  EXPECT_EQ(TableCounts(result.out),
            (std::map<std::string, int>{{"Germany", 2}, {"Others", 1}}));
}

// Ctrl+C acts as the Stop button: what was counted is written and shown,
// and a second signal loses nothing.
TEST_F(SortCliTest, SignalsStopTheRunWithoutLosingCountedLines) {
  std::string list;
  for (int i = 0; i < 400; ++i) {
    list += "user" + std::to_string(i) + (i % 3 == 0 ? "@a.at\n" : "@b.de\n");
  }
  WriteFile(ListPath(), list);
  for (int signals : {1, 2}) {
    SCOPED_TRACE(signals);
    std::filesystem::remove_all(AppDir() + "/missing");
    for (const auto& entry : std::filesystem::directory_iterator(AppDir())) {
      if (entry.is_directory()) std::filesystem::remove_all(entry.path());
    }
    fixtures::CliProcess process(
        SortArgs({"--threads", "4", "--delay-ms", "100", ListPath()}),
        scratch_.path());
    std::string dir;
    ASSERT_TRUE(WaitFor([&] {
      dir = ResultDirectoryOf(process.ErrSoFar());
      return !dir.empty() && std::filesystem::exists(dir + "de.txt");
    }));
    process.Signal(SIGINT);
    if (signals == 2) process.Signal(SIGTERM);
    const fixtures::CliResult result = process.Wait();
    EXPECT_EQ(result.exitCode, 130) << result.err;
    const std::map<std::string, int> counts = TableCounts(result.out);
    int total = 0;
    for (const auto& [country, count] : counts) total += count;
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 400) << "the run should have been stopped early";
    const size_t written = CountLines(ReadFile(dir + "de.txt")) +
                           CountLines(ReadFile(dir + "at.txt"));
    EXPECT_EQ(written, static_cast<size_t>(total));
    EXPECT_EQ(counts.count("Germany") ? static_cast<size_t>(counts.at("Germany")) : 0u,
              CountLines(ReadFile(dir + "de.txt")));
  }
}

}  // namespace
}  // namespace velmora
