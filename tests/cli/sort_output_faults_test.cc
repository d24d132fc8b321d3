// velmora-cli sort when its output fails under it, with real faults: a
// result directory that cannot be created, a read-only app folder, a file
// made immutable mid-run, a file system that fills up, a journal that
// cannot be written, an output file another program removes. Whatever fails, every line is counted once, every record
// is either in its file whole or reported as not written or lost, and the
// run does not claim success.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/sort_fixture.h"
#include "support/fs_faults.h"

namespace velmora {
namespace {

using fixtures::AllRecords;
using fixtures::CliProcess;
using fixtures::CliResult;
using fixtures::Records;
using fixtures::ResultDirectoryOf;
using fixtures::TableCounts;
using fixtures::TableTotal;
using fixtures::WaitFor;
using fixtures::WriteFile;

// The number in "<N> record(s) <phrase>" on stderr, or -1.
int64_t ReportedCount(const std::string& err, const std::string& phrase) {
  for (const char* noun : {" records ", " record "}) {
    const size_t at = err.find(noun + phrase);
    if (at == std::string::npos) continue;
    size_t begin = at;
    while (begin > 0 &&
           std::isdigit(static_cast<unsigned char>(err[begin - 1]))) {
      --begin;
    }
    if (begin == at) return -1;
    return std::stoll(err.substr(begin, at - begin));
  }
  return -1;
}

int64_t Unwritten(const std::string& err) {
  return ReportedCount(err, "could not be written to the result directory!");
}

int64_t Lost(const std::string& err) {
  return ReportedCount(err, "written to the result directory");
}

// `count` lines, alternately German and Austrian, each line different and
// `padding` bytes longer than its address (a second field).
std::vector<std::string> MakeLines(int count, size_t padding = 0) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = "user" + std::to_string(i) + "@d" + std::to_string(i) +
                       (i % 2 == 0 ? ".de" : ".at");
    if (padding > 0) line += "," + std::string(padding, 'p');
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Every record is one of `lines`, none twice.
void ExpectDistinctLinesOfTheList(const std::vector<std::string>& records,
                                  const std::vector<std::string>& lines) {
  const std::set<std::string> known(lines.begin(), lines.end());
  std::set<std::string> seen;
  for (const std::string& record : records) {
    EXPECT_EQ(known.count(record), 1u) << "not a line of the list: " << record;
    EXPECT_TRUE(seen.insert(record).second) << "written twice: " << record;
  }
}

class SortOutputFaultsTest : public fixtures::SortFixture {
 protected:
  // Result files of a run whose result directory is "<app>/out".
  std::string OutDir() const { return AppDir() + "/out/"; }
};

TEST_F(SortOutputFaultsTest, AResultDirectoryThatCannotBeCreated) {
  struct Case {
    const char* what;
    std::string resultDir;
    bool fileInItsPlace;
  } const cases[] = {
      {"its parent is missing", "missing\\\\out", false},
      {"a file is in its place", "out", true},
  };
  WriteFile(ListPath(), "a@x.de\nb@y.at\nc@z.com\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(AppDir() + "/out");
    WriteFile(AppDir() + "/rulepack.json", fixtures::TldRulePack(c.resultDir));
    if (c.fileInItsPlace) WriteFile(AppDir() + "/out", "not a folder\n");
    const CliResult result =
        Sort({"--threads", "2", "--delay-ms", "0", ListPath()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(Unwritten(result.err), 3) << result.err;
    EXPECT_EQ(TableCounts(result.out),
              (std::map<std::string, uint64_t>{
                  {"Germany", 1}, {"Austria", 1}, {"Others", 1}}));
  }
}

// The application folder is read-only (a read-only mount here, as an
// installed program's folder is): the run is refused before it counts a
// line it could not write, saying what to do; --output-dir sorts elsewhere.
TEST_F(SortOutputFaultsTest, AReadOnlyApplicationFolder) {
  testing::TmpfsMount mount;
  if (!mount.Mount(AppDir(), 4 << 20)) GTEST_SKIP() << mount.Error();
  InstallAppFiles(AppDir(), fixtures::TldRulePack());
  ASSERT_TRUE(mount.RemountReadOnly()) << mount.Error();
  WriteFile(ListPath(), "a@x.de\nb@y.at\nc@z.com\nd@w.de\n");
  const CliResult refused =
      Sort({"--threads", "2", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "The result directory cannot be made in the app folder \"" +
                AppDir() +
                "/\": Read-only file system!\n"
                "Give --output-dir DIR to sort into a folder you can write.\n");

  const std::string mine = Scratch() + "/mine/results";
  const CliResult result = Sort({"--threads", "2", "--delay-ms", "0",
                                 "--output-dir", mine, ListPath()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string dir = ResultDirectoryOf(result.err);
  EXPECT_EQ(dir.rfind(mine + "/Result_", 0), 0u) << result.err;
  EXPECT_EQ(fixtures::ReadFile(dir + "de.txt"), "a@x.de\r\nd@w.de\r\n");
  EXPECT_EQ(TableTotal(result.out), 4u);
}

// --output-dir where no folder can be made: refused before the run.
TEST_F(SortOutputFaultsTest, AnOutputDirThatCannotBeMade) {
  WriteFile(ListPath(), "a@x.de\n");
  WriteFile(Scratch() + "/a-file", "not a folder\n");
  const std::string wanted = Scratch() + "/a-file/results";
  const CliResult result = Sort({"--output-dir", wanted, ListPath()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "The result directory cannot be made in \"" + wanted +
                            "/\": Not a directory!\n");
}

// Mid-run, the German file becomes immutable. The lines go on being
// counted; the records that could not be written are reported, and those
// written are whole. (A result file system that turns read-only mid-run
// cannot be made with a remount any more: the kernel refuses while a file
// on it is open for writing, and the run's journal is; the engine's tests
// make it through a FaultyFileSystem.)
TEST_F(SortOutputFaultsTest, AFileThatTurnsImmutableMidRun) {
  ASSERT_TRUE(std::filesystem::create_directory(AppDir() + "/out"));
  WriteFile(AppDir() + "/rulepack.json", fixtures::TldRulePack("out"));
  const std::vector<std::string> lines = MakeLines(400);
  WriteFile(ListPath(), Joined(lines));

  CliProcess process(
      SortArgs({"--threads", "2", "--delay-ms", "10", ListPath()}), Scratch());
  ASSERT_TRUE(
      WaitFor([&] { return Records(OutDir() + "de.txt").size() >= 20; }));
  std::string why;
  if (!testing::SetImmutable(OutDir() + "de.txt", true, &why)) {
    process.Signal(SIGKILL);
    GTEST_SKIP() << why;
  }
  const CliResult result = process.WaitAtMost(std::chrono::seconds(120));
  testing::SetImmutable(OutDir() + "de.txt", false, &why);
  ASSERT_FALSE(result.timedOut);

  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(TableTotal(result.out), lines.size());
  bool deWhole = false, atWhole = false;
  const std::vector<std::string> de = Records(OutDir() + "de.txt", &deWhole);
  const std::vector<std::string> at = Records(OutDir() + "at.txt", &atWhole);
  EXPECT_TRUE(deWhole);
  EXPECT_TRUE(atWhole);
  const int64_t unwritten = Unwritten(result.err);
  EXPECT_GT(unwritten, 0) << result.err;
  EXPECT_EQ(static_cast<uint64_t>(unwritten) + de.size() + at.size(),
            lines.size());
  // Per country, what was counted and is not in its file was reported;
  // only the German file was made immutable.
  std::map<std::string, uint64_t> counts = TableCounts(result.out);
  EXPECT_EQ(counts["Germany"] - de.size(), static_cast<uint64_t>(unwritten));
  EXPECT_EQ(at.size(), counts["Austria"]);
  ExpectDistinctLinesOfTheList(AllRecords(OutDir()), lines);
}

// The result file system fills up: the run stops as Stop does and says so,
// with every file ending on a whole record and each line in it at most
// once (a record that only partly fit is taken back). With room made,
// --resume writes the rest, and the files hold each line exactly once.
TEST_F(SortOutputFaultsTest, AFullFileSystemStopsTheRunAndResumeCompletesIt) {
  ASSERT_TRUE(std::filesystem::create_directory(AppDir() + "/out"));
  WriteFile(AppDir() + "/rulepack.json", fixtures::TldRulePack("out"));
  testing::TmpfsMount mount;
  // Room for the run's journal (a log of half the list's 210 KB) and about
  // two thirds of the records; records of 700 bytes and more straddle the
  // 4 KB pages the file system hands out.
  if (!mount.Mount(AppDir() + "/out", 256 << 10)) GTEST_SKIP() << mount.Error();
  const std::vector<std::string> lines = MakeLines(300, 700);
  WriteFile(ListPath(), Joined(lines));
  const CliResult result =
      Sort({"--threads", "4", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  bool deWhole = false, atWhole = false;
  const size_t written = Records(OutDir() + "de.txt", &deWhole).size() +
                         Records(OutDir() + "at.txt", &atWhole).size();
  EXPECT_TRUE(deWhole);
  EXPECT_TRUE(atWhole);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, lines.size());
  EXPECT_NE(result.err.find("The disk is full: the run stopped after " +
                            std::to_string(written) +
                            " lines. Free some space and resume it.\n"),
            std::string::npos)
      << result.err;
  // The lines counted may all be, as the records are gathered: the full
  // disk is met when they are written.
  EXPECT_GE(TableTotal(result.out), written);
  EXPECT_LE(TableTotal(result.out), lines.size());
  ExpectDistinctLinesOfTheList(AllRecords(OutDir()), lines);

  ASSERT_TRUE(mount.Resize(4 << 20)) << mount.Error();
  const CliResult resumed =
      Sort({"--resume", "--threads", "4", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(TableTotal(resumed.out), lines.size());
  std::vector<std::string> all = AllRecords(OutDir());
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

// Mid-run, the run's journal folder is made immutable, so that its next
// state cannot be written: the run stops once, as Stop does, says why and
// where in one message, exits 1 and says so in --json; every record
// written is whole and in the list once. With the folder writable again,
// --resume completes the run.
TEST_F(SortOutputFaultsTest, AJournalThatCannotBeWrittenStopsTheRun) {
  ASSERT_TRUE(std::filesystem::create_directory(AppDir() + "/out"));
  WriteFile(AppDir() + "/rulepack.json", fixtures::TldRulePack("out"));
  const std::vector<std::string> lines = MakeLines(1000);
  WriteFile(ListPath(), Joined(lines));
  const std::string report = Scratch() + "/report.json";
  const std::string journal = OutDir() + ".velmora";

  CliProcess process(SortArgs({"--threads", "2", "--delay-ms", "10", "--json",
                               report, ListPath()}),
                     Scratch());
  ASSERT_TRUE(WaitFor([&] { return AllRecords(OutDir()).size() >= 20; }));
  std::string why;
  if (!testing::SetImmutable(journal, true, &why)) {
    process.Signal(SIGKILL);
    GTEST_SKIP() << why;
  }
  const CliResult result = process.WaitAtMost(std::chrono::seconds(120));
  testing::SetImmutable(journal, false, &why);
  ASSERT_FALSE(result.timedOut);

  EXPECT_EQ(result.exitCode, 1) << result.err;
  const std::vector<std::string> written = AllRecords(OutDir());
  EXPECT_GE(written.size(), 20u);
  EXPECT_LT(written.size(), lines.size());
  ExpectDistinctLinesOfTheList(written, lines);
  const std::string reason =
      "cannot create a file: " +
      std::make_error_code(std::errc::operation_not_permitted).message();
  const std::string message =
      "The run's journal in " + OutDir() + " could not be written (" + reason +
      "): the run stopped after " + std::to_string(written.size()) +
      " lines. Resume it once the journal can be written.\n";
  EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("The run's journal", result.err.find(message) + 1),
            std::string::npos)
      << "said twice: " << result.err;
  EXPECT_EQ(Unwritten(result.err), -1) << result.err;
  const std::string json = fixtures::ReadFile(report);
  EXPECT_NE(json.find("\"journal_failed\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"journal_failure\": \"" + reason + "\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"stopped\": false"), std::string::npos) << json;

  const CliResult resumed =
      Sort({"--resume", "--threads", "2", "--delay-ms", "0", ListPath()});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(TableTotal(resumed.out), lines.size());
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(AllRecords(OutDir()), expected);
}

// Another program moves the German file away mid-run. The run writes on
// into a new one and says how many of its records went with the old one.
TEST_F(SortOutputFaultsTest, AnOutputFileRemovedMidRun) {
  const std::vector<std::string> lines = MakeLines(400);
  WriteFile(ListPath(), Joined(lines));
  CliProcess process(
      SortArgs({"--threads", "2", "--delay-ms", "10", ListPath()}), Scratch());
  std::string dir;
  ASSERT_TRUE(WaitFor([&] {
    dir = ResultDirectoryOf(process.ErrSoFar());
    return !dir.empty() && Records(dir + "de.txt").size() >= 20;
  }));
  const std::string aside = Scratch() + "/moved-away.txt";
  ASSERT_EQ(std::rename((dir + "de.txt").c_str(), aside.c_str()), 0);
  const CliResult result = process.WaitAtMost(std::chrono::seconds(120));
  ASSERT_FALSE(result.timedOut);

  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(TableTotal(result.out), lines.size());
  const std::vector<std::string> moved = Records(aside);
  EXPECT_GE(moved.size(), 20u);
  EXPECT_EQ(Lost(result.err), static_cast<int64_t>(moved.size())) << result.err;
  EXPECT_EQ(Unwritten(result.err), -1) << result.err;
  // Between the two German files and the Austrian one, each line once.
  std::vector<std::string> all = AllRecords(dir);
  all.insert(all.end(), moved.begin(), moved.end());
  EXPECT_EQ(all.size(), lines.size());
  ExpectDistinctLinesOfTheList(all, lines);
}

}  // namespace
}  // namespace velmora
