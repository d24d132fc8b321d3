// velmora-cli sort, run as a process on a scratch app folder with a small
// rule pack and the fixture database. The runs use the TLD-only mode and a
// DNS server address where nothing listens, so nothing leaves the machine.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "resolve/mmdb_fixtures.h"
#include "rules/json.h"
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
  // With stdout elsewhere, the terminal still learns how the run went.
  EXPECT_TRUE(std::regex_match(
      result.err,
      std::regex("Result directory: [^\n]*\n"
                 "Sorted 6 lines in [0-9.]+ s \\([0-9,]+ lines/s\\): 5 into 2 "
                 "countries, 1 to Others\\.\n"
                 "1 line without an address was left out\\.\n"
                 "Output files: [^\n]*\n")))
      << result.err;
  EXPECT_NE(result.err.find("Output files: " + dir + "\n"), std::string::npos);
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
  // A list the run would refuse makes no --output-dir folder either.
  for (const std::string& list : {scratch_.path() + "/missing.txt",
                                  scratch_.path() + "/folder",
                                  std::string()}) {
    const std::string out = scratch_.path() + "/out/nested";
    const fixtures::CliResult result = Sort({"--output-dir", out, list});
    EXPECT_EQ(result.exitCode, 1) << list;
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() + "/out")) << list;
  }
}

TEST_F(SortCliTest, UsageErrorsExitTwo) {
  WriteFile(ListPath(), "a@x.de\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--threads", "many", ListPath()},
      // Numbers are whole decimal numbers, as every option and setting
      // takes them: no sign but '-', no blanks, nothing after.
      {"--threads", "+4", ListPath()},
      {"--threads", " 4", ListPath()},
      {"--threads", "4 ", ListPath()},
      {"--delay-ms", "5ms", ListPath()},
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

// Far too many threads are refused before anything is loaded or started:
// even without a database, the count is what is wrong.
TEST_F(SortCliTest, MoreThreadsThanTheMaximumAreAUsageError) {
  WriteFile(ListPath(), "a@x.de\n");
  for (bool database : {true, false}) {
    if (!database) std::filesystem::remove(AppDir() + "/Country.mmdb");
    for (const char* threads :
         {"1001", "99999999", "99999999999999999999999999"}) {
      SCOPED_TRACE(threads);
      const fixtures::CliResult result =
          Sort({"--threads", threads, "--mode", "3", ListPath()});
      EXPECT_EQ(result.exitCode, 2) << result.err;
      EXPECT_NE(result.err.find("--threads takes at most 1000 worker threads"),
                std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("Usage: velmora-cli"), std::string::npos);
      EXPECT_EQ(result.out, "");
      EXPECT_FALSE(ResultDirectoryExists());
    }
  }
}

TEST_F(SortCliTest, TheMaximumThreadCountRuns) {
  std::string list;
  for (int i = 0; i < 50; ++i) list += "u" + std::to_string(i) + "@x.de\n";
  WriteFile(ListPath(), list);
  const fixtures::CliResult result =
      Sort({"--threads", "1000", "--delay-ms", "0", "--mode", "3", ListPath()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(TableCounts(result.out),
            (std::map<std::string, int>{{"Germany", 50}}));
}

// A mode is named by its id or its key; one the pack does not have is a
// usage error that lists the modes, and nothing is sorted.
TEST_F(SortCliTest, ModesByIdOrKeyAndUnknownOnesRefused) {
  WriteFile(ListPath(), "a@x.de\nb@y.at\n");
  const auto removeResults = [this] {
    for (const auto& entry : std::filesystem::directory_iterator(AppDir())) {
      if (entry.is_directory()) std::filesystem::remove_all(entry.path());
    }
  };
  for (const char* mode : {"3", "tld", "TLD"}) {
    SCOPED_TRACE(mode);
    // A second sort of the list into the same result directory would be
    // refused.
    removeResults();
    const fixtures::CliResult result =
        Sort({"--mode", mode, "--delay-ms", "0", ListPath()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(TableCounts(result.out),
              (std::map<std::string, int>{{"Germany", 1}, {"Austria", 1}}));
  }
  removeResults();
  for (const char* mode : {"99", "tdl", "0"}) {
    SCOPED_TRACE(mode);
    const fixtures::CliResult result = Sort({"--mode", mode, ListPath()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no mode \"" + std::string(mode) + "\""),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\n  3  tld  T  no DNS  (default)\n"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(ResultDirectoryExists());
  }
}

// The JSON report: the table as printed, each row's file, the totals; the
// file appears whole, beside nothing else.
TEST_F(SortCliTest, JsonReportHoldsTheTableAndTheTotals) {
  // A list name that is not UTF-8 (Latin-1 e acute).
  const std::string list = scratch_.path() + "/liste-\xe9.txt";
  WriteFile(list, "a@x.de\nb@y.at\nc@z.com\nd@w.de\nno address\n");
  std::filesystem::create_directory(scratch_.path() + "/reports");
  const std::string json = scratch_.path() + "/reports/run.json";
  const fixtures::CliResult result =
      Sort({"--delay-ms", "0", "--json", json, list});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string dir = ResultDirectoryOf(result.err);

  JsonValue report;
  const Status parsed = ParseJson(ReadFile(json), &report);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(StringMember(report, "schema", ""), "sort-report/v1");
  EXPECT_EQ(StringMember(report, "list", ""),
            scratch_.path() + "/liste-\xc3\xa9.txt");
  EXPECT_EQ(StringMember(report, "result_directory", ""), dir);
  EXPECT_EQ(StringMember(*FindMember(report, "mode"), "key", ""), "tld");
  const JsonValue& totals = *FindMember(report, "totals");
  EXPECT_EQ(FindMember(totals, "lines_read")->numberValue, 5);
  EXPECT_EQ(FindMember(totals, "lines_sorted")->numberValue, 4);
  EXPECT_EQ(FindMember(totals, "lines_without_address")->numberValue, 1);
  EXPECT_EQ(FindMember(totals, "percent_done")->numberValue, 100);
  EXPECT_EQ(FindMember(totals, "unwritten_records")->numberValue, 0);

  // The table, row for row as printed, and each file holds its count.
  std::string printed = "Country\tCount\tPercent\n";
  for (const JsonValue& row : FindMember(report, "table")->elements) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%",
                  FindMember(row, "percent")->numberValue);
    const int count = static_cast<int>(FindMember(row, "count")->numberValue);
    printed += StringMember(row, "country", "") + "\t" + std::to_string(count) +
               "\t" + percent + "\n";
    const std::string file = StringMember(row, "file", "");
    EXPECT_EQ(file.rfind(dir, 0), 0u) << file;
    EXPECT_EQ(CountLines(ReadFile(file)), static_cast<size_t>(count)) << file;
  }
  EXPECT_EQ(printed, result.out);
  std::vector<std::string> beside;
  for (const auto& entry :
       std::filesystem::directory_iterator(scratch_.path() + "/reports")) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"run.json"});
}

// A report that could not be written after an hour's sort would waste the
// hour: where it cannot go is refused before the run.
TEST_F(SortCliTest, AJsonReportWithNowhereToGoIsRefusedFirst) {
  WriteFile(ListPath(), "a@x.de\n");
  std::filesystem::create_directory(scratch_.path() + "/taken");
  for (const std::string& json :
       {scratch_.path() + "/missing/run.json", scratch_.path() + "/taken"}) {
    SCOPED_TRACE(json);
    const fixtures::CliResult result =
        Sort({"--delay-ms", "0", "--json", json, ListPath()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(
        result.err.find("The JSON report \"" + json + "\" cannot be written"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(ResultDirectoryExists());
  }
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
  // After the totals: the count, where, and why.
  const size_t totals = result.err.find("Output files: ");
  const std::string dir = ResultDirectoryOf(result.err);
  EXPECT_EQ(dir.rfind(AppDir() + "/missing/Result_", 0), 0u) << dir;
  const size_t unwritten = result.err.find(
      "3 records could not be written to the result directory!\n"
      "Result directory: " +
      dir +
      "\n"
      "First error: cannot create the directory: No such file or directory\n");
  ASSERT_NE(unwritten, std::string::npos) << result.err;
  EXPECT_LT(totals, unwritten) << result.err;
  // The lines are still counted and shown.
  EXPECT_EQ(TableCounts(result.out),
            (std::map<std::string, int>{{"Germany", 2}, {"Others", 1}}));
}

// Whether `signal` waits, sent to the process `pid` and not taken yet.
bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
  }
  return false;
}

// Ctrl+C acts as the Stop button: what was counted is written and shown,
// and a second signal loses nothing. A SIGUSR1 from outside, taken before,
// does not stop the watch for Ctrl+C.
TEST_F(SortCliTest, SignalsStopTheRunWithoutLosingCountedLines) {
  std::string list;
  for (int i = 0; i < 400; ++i) {
    list += "user" + std::to_string(i) + (i % 3 == 0 ? "@a.at\n" : "@b.de\n");
  }
  WriteFile(ListPath(), list);
  const std::vector<std::vector<int>> sequences = {
      {SIGINT}, {SIGINT, SIGTERM}, {SIGUSR1, SIGINT}};
  for (const std::vector<int>& signals : sequences) {
    SCOPED_TRACE(::testing::PrintToString(signals));
    std::filesystem::remove_all(AppDir() + "/missing");
    for (const auto& entry : std::filesystem::directory_iterator(AppDir())) {
      if (entry.is_directory()) std::filesystem::remove_all(entry.path());
    }
    const std::string json = scratch_.path() + "/stopped.json";
    fixtures::CliProcess process(SortArgs({"--threads", "4", "--delay-ms",
                                           "100", "--json", json, ListPath()}),
                                 scratch_.path());
    std::string dir;
    ASSERT_TRUE(WaitFor([&] {
      dir = ResultDirectoryOf(process.ErrSoFar());
      return !dir.empty() && std::filesystem::exists(dir + "de.txt");
    }));
    for (int signal : signals) {
      process.Signal(signal);
      // One at a time: a pending SIGINT would be taken before a pending
      // SIGUSR1.
      if (signal == SIGUSR1) {
        ASSERT_TRUE(
            WaitFor([&] { return !SignalPending(process.pid(), signal); }));
      }
    }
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
    // How far the run got: the share of the list sorted, not the share
    // read (all 400 lines, read at once), and the lines read ahead.
    std::smatch stopped;
    ASSERT_TRUE(std::regex_search(
        result.err, stopped,
        std::regex("Stopped with ([0-9.]+)% of the list \\(by size\\) "
                   "sorted; ([0-9,]+) lines read ahead were not sorted\\.\n"
                   "Sorted ([0-9,]+) lines")))
        << result.err;
    // The workers take lines in the list's order: the bytes sorted end
    // with the last line sorted.
    size_t sortedBytes = 0;
    for (int i = 0; i < total; ++i) sortedBytes = list.find('\n', sortedBytes) + 1;
    EXPECT_EQ(std::stoi(stopped[2]), 400 - total);
    EXPECT_EQ(std::stoi(stopped[3]), total);
    EXPECT_NEAR(std::stod(stopped[1]), sortedBytes * 100.0 / list.size(), 0.1);
    JsonValue report;
    const Status parsed = ParseJson(ReadFile(json), &report);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_TRUE(FindMember(report, "stopped")->boolValue);
    const JsonValue& totals = *FindMember(report, "totals");
    EXPECT_EQ(FindMember(totals, "lines_read_unsorted")->numberValue,
              400 - total);
    EXPECT_EQ(FindMember(totals, "lines_left")->numberValue, 400 - total);
    EXPECT_EQ(FindMember(totals, "lines_sorted")->numberValue, total);
    EXPECT_EQ(FindMember(totals, "list_bytes_sorted")->numberValue,
              sortedBytes);
  }
}

}  // namespace
}  // namespace velmora
