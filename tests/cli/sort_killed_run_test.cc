// velmora-cli sort after a run was killed (SIGKILL) and something befell
// the list, the run's files or its journal before the next command: what a
// plain sort and --resume say and do, as processes on real files. The list
// is known by its file, whatever link or spelling names it; records taken
// away since the kill are said missing before a second run and lost by a
// resume, exit 1, none written twice; a state that is not one refuses both.
// (tests/engine/sort_run_killed_run_test.cc has every case through the
// engine.)

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>  // symlink, link

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/sort_fixture.h"
#include "output/journal_files.h"
#include "platform/file_system.h"

namespace velmora {
namespace {

using fixtures::AllRecords;
using fixtures::CliProcess;
using fixtures::CliResult;
using fixtures::ReadFile;
using fixtures::ResultDirectoryOf;
using fixtures::WaitFor;
using fixtures::WriteFile;

constexpr int kLines = 3000;

std::string MakeList() {
  const char* tlds[] = {"de", "at", "com"};
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += "user" + std::to_string(i) + "@d" + std::to_string(i) + "." +
            tlds[i % 3] + "\n";
  }
  return text;
}

class SortKilledRunTest : public fixtures::SortFixture {
 protected:
  std::string Out() const { return Scratch() + "/out"; }
  std::string StatePath(const std::string& dir) const {
    return dir + ".velmora/run-1.run";
  }

  CliResult SortAs(const std::string& list, const std::string& option = "") {
    std::vector<std::string> args = {"--delay-ms", "0", "--output-dir", Out()};
    if (!option.empty()) args.push_back(option);
    args.push_back(list);
    return Sort(args);
  }

  // A sort of the list killed once a state of its journal counts records
  // in its files; its result directory, and that state.
  std::string Kill(JournalState* state) {
    std::filesystem::remove_all(Out());
    CliProcess process(SortArgs({"--threads", "2", "--delay-ms", "5",
                                 "--output-dir", Out(), ListPath()}),
                       Scratch());
    std::string dir;
    const bool counted = WaitFor([&] {
      dir = ResultDirectoryOf(process.ErrSoFar());
      if (dir.empty()) return false;
      uint64_t records = 0;
      if (ReadJournalState(platform::RealFileSystem(), StatePath(dir), state)
              .ok()) {
        for (const JournalTarget& target : state->targets) {
          records += target.records;
        }
      }
      return records >= 20;
    });
    process.Signal(SIGKILL);
    const CliResult killed = process.WaitAtMost(std::chrono::seconds(60));
    EXPECT_TRUE(counted && !killed.timedOut);
    return dir;
  }
};

TEST_F(SortKilledRunTest, WhatASortAndAResumeSayOfAKilledRun) {
  WriteFile(ListPath(), MakeList());
  const CliResult whole = Sort({"--delay-ms", "0", "--output-dir",
                                Scratch() + "/reference", ListPath()});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::vector<std::string> reference =
      AllRecords(ResultDirectoryOf(whole.err));
  ASSERT_EQ(reference.size(), static_cast<size_t>(kLines));

  enum class Found {
    kUnfinished,  // a plain sort is refused, --resume completes the run
    kNone,        // another list: --resume finds nothing, a sort goes on
    kDamaged,     // both refused, the journal said damaged
  };
  struct Case {
    const char* what;
    // Done after the kill, to the result directory `dir`: the path the next
    // commands name the list by.
    std::function<std::string(const std::string& dir)> meddle;
    Found found;
    // Records of the killed run taken away: said missing, then lost.
    bool missing;
  };
  JournalState state;
  const std::vector<Case> cases = {
      {"a symbolic link to the list",
       [&](const std::string&) {
         const std::string link = Scratch() + "/link.txt";
         std::filesystem::remove(link);
         EXPECT_EQ(symlink(ListPath().c_str(), link.c_str()), 0);
         return link;
       },
       Found::kUnfinished, false},
      {"a hard link to the list",
       [&](const std::string&) {
         const std::string link = Scratch() + "/hard.txt";
         std::filesystem::remove(link);
         EXPECT_EQ(::link(ListPath().c_str(), link.c_str()), 0);
         return link;
       },
       Found::kUnfinished, false},
      {"another spelling of the list's path",
       [&](const std::string&) { return Scratch() + "/./" + "list.txt"; },
       Found::kUnfinished, false},
      {"an output file cut deep and another removed",
       [&](const std::string& dir) {
         const std::string cut = dir + state.files[0].name;
         const std::string text = ReadFile(cut);
         std::filesystem::resize_file(cut, text.find("\r\n") + 2 + 3);
         std::filesystem::remove(dir + state.files[1].name);
         return ListPath();
       },
       Found::kUnfinished, true},
      {"its state emptied",
       [&](const std::string& dir) {
         WriteFile(StatePath(dir), "");
         return ListPath();
       },
       Found::kDamaged, false},
      // Last: the list's file is another from here on.
      {"another file, the same bytes and time, at the list's path",
       [&](const std::string&) {
         const std::string copy = Scratch() + "/copy.txt";
         WriteFile(copy, MakeList());
         std::filesystem::last_write_time(
             copy, std::filesystem::last_write_time(ListPath()));
         std::filesystem::rename(copy, ListPath());
         return ListPath();
       },
       Found::kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = Kill(&state);
    ASSERT_FALSE(dir.empty());
    ASSERT_GE(state.files.size(), 2u);
    const std::string list = c.meddle(dir);

    if (c.found == Found::kNone) {
      const CliResult resumed = SortAs(list, "--resume");
      EXPECT_EQ(resumed.exitCode, 1);
      EXPECT_EQ(resumed.err, "No unfinished run of \"" + list +
                                 "\" is in the result directories of " +
                                 Out() + "/: there is nothing to resume.\n");
      const CliResult sorted = SortAs(list);
      EXPECT_EQ(sorted.exitCode, 0) << sorted.err;
      continue;
    }
    const std::vector<std::string> before = AllRecords(dir);
    const CliResult refused = SortAs(list);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(AllRecords(dir), before);
    const CliResult resumed = SortAs(list, "--resume");
    if (c.found == Found::kDamaged) {
      const std::string refusal =
          "The run's journal \"" + StatePath(dir) +
          "\" is damaged (a state that is not a run's state): nothing was "
          "changed. To sort the list afresh beside it, use --again.\n";
      EXPECT_EQ(refused.err, refusal);
      EXPECT_EQ(resumed.exitCode, 1);
      EXPECT_EQ(resumed.err, refusal);
      EXPECT_EQ(AllRecords(dir), before);
      continue;
    }
    EXPECT_EQ(refused.err.find("An unfinished run of this list is in " + dir +
                               ": "),
              0u)
        << refused.err;
    // The records said missing before are those the resume counts lost.
    const std::string missingSaid = " of that run are missing from its files: "
                                    "another program removed or cut them "
                                    "short.\nGive --resume";
    const size_t missingAt = refused.err.find(missingSaid);
    EXPECT_EQ(missingAt != std::string::npos, c.missing) << refused.err;
    const std::vector<std::string> after = AllRecords(dir);
    EXPECT_TRUE(std::adjacent_find(after.begin(), after.end()) == after.end())
        << "a record written twice";
    EXPECT_TRUE(std::includes(reference.begin(), reference.end(),
                              after.begin(), after.end()));
    if (!c.missing) {
      EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
      EXPECT_EQ(after, reference);
      continue;
    }
    const size_t start = refused.err.rfind('\n', missingAt) + 1;
    const std::string count = refused.err.substr(
        start, refused.err.find(' ', start) - start);
    EXPECT_EQ(std::to_string(reference.size() - after.size()), count);
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_NE(resumed.err.find(count +
                               " records written to the result directory "
                               "were lost: another program removed or cut "
                               "short an output file!"),
              std::string::npos)
        << resumed.err;
  }
}

}  // namespace
}  // namespace velmora
