// velmora-cli sort interrupted and continued, as a process on real files:
// kill -9 in mid-run, then --resume, against an uninterrupted run's files;
// a second sort of the same list refused unless --again; what --resume
// says when there is nothing to resume; the --json report of a killed run.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/sort_fixture.h"

namespace velmora {
namespace {

using fixtures::AllRecords;
using fixtures::CliProcess;
using fixtures::CliResult;
using fixtures::ReadFile;
using fixtures::Records;
using fixtures::ResultDirectoryOf;
using fixtures::TableTotal;
using fixtures::WaitFor;
using fixtures::WriteFile;

// `count` different lines over .de, .at and .com; with `padding`, each
// has a second field of 2 to 12 KB.
std::string MakeList(int count, bool padding) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const char* tlds[] = {"de", "at", "com"};
    text += "user" + std::to_string(i) + "@d" + std::to_string(i) + "." +
            tlds[i % 3];
    if (padding) text += "," + std::string(2000 + (i * 977) % 10000, 'p');
    text += "\n";
  }
  return text;
}

// Every output file of `dir`: name -> its records, sorted.
std::map<std::string, std::vector<std::string>> FilesIn(const std::string& dir) {
  std::map<std::string, std::vector<std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::vector<std::string> records = Records(entry.path().string());
    std::sort(records.begin(), records.end());
    files[entry.path().filename().string()] = records;
  }
  return files;
}

class SortResumeTest : public fixtures::SortFixture {
 protected:
  // The files an uninterrupted run of the list makes, in a folder of its
  // own.
  std::map<std::string, std::vector<std::string>> Reference() {
    const CliResult result = Sort({"--delay-ms", "0", "--output-dir",
                                   Scratch() + "/reference", ListPath()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return FilesIn(ResultDirectoryOf(result.err));
  }
};

// Killed with SIGKILL while it writes (short records, and records of 2 to
// 12 KB, which the kill may cut): the --json report says the run was under
// way, a plain sort of the list is refused with the figures, and --resume
// makes the files exactly those of an uninterrupted run.
TEST_F(SortResumeTest, AKilledRunIsResumedExactly) {
  for (const bool padding : {false, true}) {
    SCOPED_TRACE(padding ? "long records" : "short records");
    std::filesystem::remove_all(Scratch() + "/out");
    std::filesystem::remove_all(Scratch() + "/reference");
    WriteFile(ListPath(), MakeList(padding ? 600 : 3000, padding));
    const auto reference = Reference();
    const std::string report = Scratch() + "/report.json";
    // An earlier run's report must not stand for this one.
    WriteFile(report, "{\"running\": false}\n");
    CliProcess process(
        SortArgs({"--threads", "2", "--delay-ms", "20", "--output-dir",
                  Scratch() + "/out", "--json", report, ListPath()}),
        Scratch());
    std::string dir;
    ASSERT_TRUE(WaitFor([&] {
      dir = ResultDirectoryOf(process.ErrSoFar());
      return !dir.empty() && AllRecords(dir).size() >= 100;
    }));
    process.Signal(SIGKILL);
    const CliResult killed = process.WaitAtMost(std::chrono::seconds(60));
    ASSERT_FALSE(killed.timedOut);
    // Killed: the report is gone, or says the run was under way.
    const std::string interrupted = ReadFile(report);
    EXPECT_TRUE(interrupted.empty() ||
                interrupted.find("\"running\": true") != std::string::npos)
        << interrupted;

    const CliResult refused = Sort(
        {"--delay-ms", "0", "--output-dir", Scratch() + "/out", ListPath()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.find("An unfinished run of this list is in " + dir +
                               ": "),
              0u)
        << refused.err;
    EXPECT_NE(refused.err.find("\nGive --resume to sort the rest of it, or "
                               "--again to sort the whole list once more "
                               "beside what is there.\n"),
              std::string::npos)
        << refused.err;

    const CliResult resumed =
        Sort({"--resume", "--delay-ms", "0", "--output-dir", Scratch() + "/out",
              "--json", report, ListPath()});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(ResultDirectoryOf(resumed.err), dir);
    EXPECT_NE(resumed.err.find("Resumed an unfinished run: "),
              std::string::npos);
    EXPECT_EQ(TableTotal(resumed.out), padding ? 600u : 3000u);
    EXPECT_TRUE(FilesIn(dir) == reference);
    const std::string json = ReadFile(report);
    EXPECT_NE(json.find("\"running\": false"), std::string::npos);
    EXPECT_NE(json.find("\"resumed\": true"), std::string::npos);
    EXPECT_NE(json.find("\"lines_sorted\": " +
                        std::to_string(padding ? 600 : 3000)),
              std::string::npos)
        << json;
  }
}

// A second sort of a list the result directory already holds a finished
// run of is refused and changes nothing; --again sorts it once more beside
// it; --resume says there is nothing to resume. --resume and --again
// together are a usage error; --resume of a list never sorted is refused.
TEST_F(SortResumeTest, ASecondSortOfAListIsRefusedUnlessAgain) {
  WriteFile(ListPath(), "a@x.de\nb@y.at\nc@z.com\n");
  const CliResult first = Sort({"--delay-ms", "0", ListPath()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string dir = ResultDirectoryOf(first.err);
  const std::vector<std::string> before = AllRecords(dir);

  const CliResult refused = Sort({"--delay-ms", "0", ListPath()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.find("A finished run of this list is in " + dir +
                             ": 3 lines sorted, finished at "),
            0u)
      << refused.err;
  EXPECT_NE(refused.err.find(".\nGive --again to sort the whole list once "
                             "more beside what is there.\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(AllRecords(dir), before);

  const CliResult nothing = Sort({"--resume", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.err.find("The run of this list in " + dir +
                             " finished at "),
            0u)
      << nothing.err;
  EXPECT_NE(nothing.err.find(": there is nothing to resume.\n"),
            std::string::npos);
  EXPECT_EQ(AllRecords(dir), before);

  const CliResult again = Sort({"--again", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(TableTotal(again.out), 3u);
  std::vector<std::string> twice = before;
  twice.insert(twice.end(), before.begin(), before.end());
  std::sort(twice.begin(), twice.end());
  EXPECT_EQ(AllRecords(dir), twice);

  const CliResult both = Sort({"--resume", "--again", ListPath()});
  EXPECT_EQ(both.exitCode, 2) << both.err;

  WriteFile(Scratch() + "/other.txt", "d@w.de\n");
  const CliResult none = Sort({"--resume", Scratch() + "/other.txt"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "No unfinished run of \"" + Scratch() +
                          "/other.txt\" is in the result directories of " +
                          AppDir() + "/: there is nothing to resume.\n");
}

// A resumed run keeps its mode: naming the same one is accepted, another is
// a usage error. Stopped by SIGTERM, the run is unfinished as when killed.
TEST_F(SortResumeTest, AResumedRunKeepsItsMode) {
  WriteFile(AppDir() + "/rulepack.json", R"({"schema": "rules/v1",
  "modes": [{"id": 3, "key": "tld", "label": "T", "order": ["tld"]},
            {"id": 4, "key": "tld-too", "label": "U", "order": ["tld"]}],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "Austria", "match": ".at", "file": "at.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]})");
  WriteFile(ListPath(), MakeList(3000, false));
  CliProcess process(
      SortArgs({"--mode", "4", "--threads", "2", "--delay-ms", "5", ListPath()}),
      Scratch());
  std::string dir;
  ASSERT_TRUE(WaitFor([&] {
    dir = ResultDirectoryOf(process.ErrSoFar());
    return !dir.empty() && AllRecords(dir).size() >= 50;
  }));
  process.Signal(SIGTERM);
  const CliResult stopped = process.WaitAtMost(std::chrono::seconds(60));
  ASSERT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.exitCode, 130) << stopped.err;

  const CliResult other = Sort({"--resume", "--mode", "3", ListPath()});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_NE(other.err.find("--mode 3: the run of this list in " + dir +
                           " sorts by mode 4 (tld-too); a resumed run keeps "
                           "its mode"),
            std::string::npos)
      << other.err;
  const CliResult same =
      Sort({"--resume", "--mode", "tld-too", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(TableTotal(same.out), 3000u);
  EXPECT_EQ(AllRecords(dir).size(), 3000u);
}

}  // namespace
}  // namespace velmora
