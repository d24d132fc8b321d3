// A scratch app folder for running velmora-cli sort as a process (the
// fixture database and a rule pack beside it), and readers for what a run
// printed and wrote: the table, the result directory, the records of the
// output files.

#ifndef VELMORA_TESTS_CLI_SORT_FIXTURE_H_
#define VELMORA_TESTS_CLI_SORT_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "resolve/mmdb_fixtures.h"
#include "support/temp_dir.h"

namespace velmora::fixtures {

// A pack with one TLD-only mode (id 3): .de is Germany (de.txt), .at
// Austria (at.txt), the rest Others (others.txt). `resultDir` is the
// result_dir template; empty for the default.
inline std::string TldRulePack(const std::string& resultDir = "") {
  std::string defaults;
  if (!resultDir.empty()) {
    defaults = R"("defaults": {"result_dir": ")" + resultDir + R"("},)";
  }
  return R"({"schema": "rules/v1", )" + defaults + R"(
  "modes": [{"id": 3, "key": "tld", "label": "T", "order": ["tld"]}],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Austria", "match": ".at", "file": "at.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]})";
}

inline std::string ReadFile(const std::string& path) {
  return CliProcess::Slurp(path);
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Polls `done` until it holds or `timeout` passes; true when it held.
template <typename Predicate>
bool WaitFor(Predicate done,
             std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The path after "Result directory: " on stderr.
inline std::string ResultDirectoryOf(const std::string& err) {
  const std::string marker = "Result directory: ";
  const size_t at = err.find(marker);
  if (at == std::string::npos) return std::string();
  const size_t end = err.find('\n', at);
  return err.substr(at + marker.size(), end - at - marker.size());
}

// The printed table: country -> count; the header must come first.
inline std::map<std::string, uint64_t> TableCounts(const std::string& out) {
  std::map<std::string, uint64_t> counts;
  const std::string header = "Country\tCount\tPercent\n";
  if (out.compare(0, header.size(), header) != 0) return counts;
  size_t start = header.size();
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    const size_t tab = line.find('\t');
    counts[line.substr(0, tab)] = std::stoull(line.substr(tab + 1));
    start = end + 1;
  }
  return counts;
}

inline uint64_t TableTotal(const std::string& out) {
  uint64_t total = 0;
  for (const auto& [country, count] : TableCounts(out)) total += count;
  return total;
}

// The records of an output file, each without its CR LF. `*whole` tells
// whether the file ends on a whole record (no bytes after the last CR LF).
inline std::vector<std::string> Records(const std::string& path,
                                        bool* whole = nullptr) {
  const std::string text = ReadFile(path);
  std::vector<std::string> records;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", start)) {
    records.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  if (whole != nullptr) *whole = start == text.size();
  return records;
}

// Every record of every file in `dir`, sorted.
inline std::vector<std::string> AllRecords(const std::string& dir) {
  std::vector<std::string> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (!entry.is_regular_file()) continue;
    for (std::string& record : Records(entry.path().string())) {
      all.push_back(std::move(record));
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

// An app folder in a scratch folder, with the fixture database and a rule
// pack; the mail list and the process's output files live in the scratch
// folder.
class SortFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(AppDir());
    InstallAppFiles(AppDir(), TldRulePack());
  }

  static void InstallAppFiles(const std::string& dir,
                              const std::string& rulePack) {
    std::filesystem::copy_file(
        CountryTestMmdb(), dir + "/Country.mmdb",
        std::filesystem::copy_options::overwrite_existing);
    WriteFile(dir + "/rulepack.json", rulePack);
  }

  std::string Scratch() const { return scratch_.path(); }
  std::string AppDir() const { return scratch_.path() + "/app"; }
  std::string ListPath() const { return scratch_.path() + "/list.txt"; }

  // velmora-cli's arguments for a sort with `options`; `dnsServer` empty
  // gives a loopback port where nothing listens.
  std::vector<std::string> SortArgs(const std::vector<std::string>& options,
                                    std::string dnsServer = "") const {
    if (dnsServer.empty()) dnsServer = "127.0.0.1:9";
    std::vector<std::string> args = {"--app-dir", AppDir(), "--dns-server",
                                     dnsServer, "sort"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  // Runs a sort to its end; one that outlives `limit` is killed and fails
  // the test.
  CliResult Sort(const std::vector<std::string>& options,
                 std::chrono::seconds limit = std::chrono::seconds(120),
                 const std::string& dnsServer = "") {
    CliProcess process(SortArgs(options, dnsServer), Scratch());
    CliResult result = process.WaitAtMost(limit);
    EXPECT_FALSE(result.timedOut) << "velmora-cli sort hung";
    return result;
  }

  // Whether a result directory of the default name is in the app folder.
  bool ResultDirectoryExists() const {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(AppDir(), error)) {
      if (entry.is_directory() &&
          entry.path().filename().string().rfind("Result_", 0) == 0) {
        return true;
      }
    }
    return false;
  }

  testing::TempDir scratch_;
};

}  // namespace velmora::fixtures

#endif  // VELMORA_TESTS_CLI_SORT_FIXTURE_H_
