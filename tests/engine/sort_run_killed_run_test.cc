// What the next run makes of a killed run when something befell the list,
// its output files or its journal between the kill and that run: the list
// named through a link or another spelling of its path (the same list), or
// another file put at its path (not); output files cut deep or removed (the
// records gone are counted lost, none written twice); a state that is not
// one, a log lost or longer than any run makes; another list's damaged
// journal beside it. Killed through a FaultyFileSystem, then run on the
// real disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "output/journal_files.h"
#include "output/missing_records.h"
#include "output/run_discovery.h"
#include "output/run_identity.h"
#include "output/run_journal.h"
#include "platform/faulty_file_system.h"
#include "support/tree_snapshot.h"
#include "run_fixture.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::WriteFile;

using Files = std::map<std::string, std::multiset<std::string>>;

// Short and long records (a second field of 1 to 4 KB) to four countries
// and Others.
std::string List() {
  const char* domains[] = {"de.example", "fr.example", "it.example",
                           "nowhere.example", "upper.example"};
  std::string text;
  for (int i = 0; i < 80; ++i) {
    text += "k" + std::to_string(i) + "@" + domains[i % 5];
    if (i % 3 == 1) text += "," + std::string(1000 + 400 * (i % 8), 'x');
    text += "\n";
  }
  return text;
}

// The output files of `dir` as multisets of records, by their names in
// lower case ("Germany" and "GERMANY" share one); `*fragments` gets the
// names of the files set aside beside them.
Files OutputFiles(const std::string& dir, std::vector<std::string>* fragments) {
  Files files;
  for (const std::string& name : testing::ListFiles(dir)) {
    if (name.find(".fragment") != std::string::npos) {
      fragments->push_back(name);
      continue;
    }
    const std::vector<std::string> records =
        testing::SplitRecords(ReadFile(dir + name));
    files[AsciiLower(name)].insert(records.begin(), records.end());
  }
  return files;
}

size_t Count(const Files& files) {
  size_t count = 0;
  for (const auto& [name, records] : files) count += records.size();
  return count;
}

std::string LostText(size_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records") +
         " written to the result directory " + (count == 1 ? "was" : "were") +
         " lost: another program removed or cut short an output file!";
}

class SortRunKilledRunTest : public testing::RunFixture {
 protected:
  void TearDown() override { run_.reset(); }

  std::string ListPath() const { return app_.dir() + "list.txt"; }
  std::string Journal(const std::string& name) const {
    return ResultDir() + ".velmora" + platform::kPathSeparator + name;
  }

  // A journal that writes a state every twenty records or so, so that a
  // killed run leaves both a state that knows its files and a log.
  static JournalOptions Options() {
    JournalOptions options;
    options.logBytes = 1024;
    options.checkpointEvery = std::chrono::hours(1);
    return options;
  }

  // One worker, so that the same byte kills the run at the same record.
  void RunOn(platform::FileSystem* fs) {
    Build();
    run_->SetFileSystem(fs);
    run_->SetJournalOptions(Options());
    run_->SetMailListPath(ListPath());
    ASSERT_TRUE(run_->Start(1, std::nullopt));
    Finish();
    run_.reset();
  }

  // The files one uninterrupted run makes, and the bytes it writes.
  void Measure() {
    WriteFile(ListPath(), List());
    testing::FaultyFileSystem fs;
    RunOn(&fs);
    total_ = fs.written();
    std::vector<std::string> fragments;
    reference_ = OutputFiles(ResultDir(), &fragments);
    std::filesystem::remove_all(ResultDir());
  }

  // The list written anew and a run of it killed at 60% of what it writes:
  // past a few states, with intents in the log since the last one.
  void Kill() {
    std::filesystem::remove_all(ResultDir());
    WriteFile(ListPath(), List());
    testing::FaultyFileSystem fs;
    fs.CrashAfter(total_ * 6 / 10);
    RunOn(&fs);
    DecodedJournal journal;
    ASSERT_TRUE(
        ReadJournal(platform::RealFileSystem(), Journal("run-1.run"), &journal)
            .ok());
    ASSERT_EQ(journal.state.state, RunState::kUnfinished);
    ASSERT_GE(journal.state.files.size(), 4u);
    ASSERT_TRUE(journal.logRead && !journal.intents.empty());
    state_ = journal.state;
  }

  // The output file the killed run's state counts most records in.
  std::string FullestFile() const {
    std::vector<uint64_t> records(state_.files.size(), 0);
    for (const JournalTarget& target : state_.targets) {
      records[target.file] += target.records;
    }
    size_t most = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i] > records[most]) most = i;
    }
    return state_.files[most].name;
  }

  uint64_t total_ = 0;
  Files reference_;
  JournalState state_;  // the killed run's, as its last state has it
  testing::FaultyFileSystem fs_;
};

TEST_F(SortRunKilledRunTest, WhatBefellItIsToldAndNothingIsWrittenTwice) {
  Measure();
  const char sep = platform::kPathSeparator;
  const std::string damaged = "The run's journal \"" +
                              Journal("run-1.run") + "\" is damaged (";
  enum class Then { kResume, kStart, kStartAnotherList };
  struct Case {
    const char* what;
    // Done to the killed run's list, files or journal: the path the next
    // run names the list by.
    std::function<std::string()> meddle;
    Then then;
    // Whether the list at that path has the killed run, unchanged.
    bool found;
    // The reason of the damage that refuses the next run, Start and
    // Resume alike, or that the next run of another list notes; empty:
    // the journal is sound.
    std::string damage;
    // The killed run's records are gone from its files: counted lost.
    bool lost;
    // Bytes no state vouches for, or half a record, moved aside.
    bool movedAside;
  };
  const std::vector<Case> cases = {
      {"the list through a symbolic link",
       [&] {
         const std::string link = app_.dir() + "link.txt";
         std::error_code error;
         std::filesystem::create_symlink(ListPath(), link, error);
         return error ? std::string() : link;
       },
       Then::kResume, true, "", false, false},
      {"the list through a hard link",
       [&] {
         const std::string link = app_.dir() + "hard.txt";
         std::error_code error;
         std::filesystem::create_hard_link(ListPath(), link, error);
         return error ? std::string() : link;
       },
       Then::kResume, true, "", false, false},
      {"the list by another spelling of its path",
       [&] {
#ifdef _WIN32
         return app_.dir() + "." + sep + "LIST.TXT";
#else
         return app_.dir() + "." + sep + sep + "list.txt";
#endif
       },
       Then::kResume, true, "", false, false},
      {"another file, the same bytes and time, put at the list's path",
       [&] {
         const std::string copy = app_.dir() + "copy.txt";
         WriteFile(copy, List());
         std::filesystem::last_write_time(
             copy, std::filesystem::last_write_time(ListPath()));
         std::filesystem::rename(copy, ListPath());
         return ListPath();
       },
       Then::kStart, false, "", false, false},
      {"an output file cut deep, inside a record",
       [&] {
         const std::string path = ResultDir() + FullestFile();
         const std::string text = ReadFile(path);
         const size_t second = text.find("\r\n", text.find("\r\n") + 2);
         std::filesystem::resize_file(path, second + 2 + 3);
         return ListPath();
       },
       Then::kResume, true, "", true, true},
      {"an output file removed",
       [&] {
         std::filesystem::remove(ResultDir() + FullestFile());
         return ListPath();
       },
       Then::kResume, true, "", true, false},
      {"its state emptied",
       [&] {
         WriteFile(Journal("run-1.run"), "");
         return ListPath();
       },
       Then::kStart, false, "a state that is not a run's state", false, false},
      {"its state filled with other bytes",
       [&] {
         std::string bytes(300, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) {
           bytes[i] = static_cast<char>(i * 131 + 7);
         }
         WriteFile(Journal("run-1.run"), bytes);
         return ListPath();
       },
       Then::kStart, false, "a state that is not a run's state", false, false},
      {"its log emptied",
       [&] {
         WriteFile(Journal("run-1.log"), "");
         return ListPath();
       },
       Then::kResume, true, "", false, true},
      {"its log removed",
       [&] {
         std::filesystem::remove(Journal("run-1.log"));
         return ListPath();
       },
       Then::kResume, true, "", false, true},
      {"its log longer than the longest a run makes",
       [&] {
         std::filesystem::resize_file(Journal("run-1.log"), kMaxLogBytes + 1);
         // Read, it would fail otherwise: the size alone refuses it.
         fs_.FailReadsAt(Journal("run-1.log"), 0);
         return ListPath();
       },
       Then::kResume, false, "a log longer than the longest a run makes", false,
       false},
      {"another list's run, its log longer than any run's",
       [&] {
         std::filesystem::resize_file(Journal("run-1.log"), kMaxLogBytes + 1);
         fs_.FailReadsAt(Journal("run-1.log"), 0);
         return ListPath();
       },
       Then::kStartAnotherList, false,
       "a log longer than the longest a run makes", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs_.StopRefusing();
    fs_.FailReadsAt(Journal("run-1.log"), UINT64_MAX);
    Kill();
    const std::string path = c.meddle();
    if (path.empty()) {
      std::printf("[ SKIPPED  ] %s: the system made no link\n", c.what);
      continue;
    }
    Build();
    run_->SetFileSystem(&fs_);
    run_->SetMailListPath(path);
    std::vector<DamagedRun> damagedRuns;
    const std::vector<RunSummary> found = run_->RunsOfList(&damagedRuns);
    ListIdentity identity;
    ASSERT_TRUE(IdentifyList(platform::RealFileSystem(), path, &identity).ok());
    // The front ends' test of a second run of the same list.
    const bool same = found.size() == 1 &&
                      found[0].statePath == Journal("run-1.run") &&
                      found[0].state.list == identity;
    EXPECT_EQ(same, c.found);
    // A journal that may be the list's and cannot be read is told, never
    // taken for no run.
    EXPECT_EQ(damagedRuns.size(), c.damage.empty() ? 0u : 1u);
    view_.ClearCalls();

    if (c.then == Then::kStartAnotherList) {
      const std::string stateBefore = ReadFile(Journal("run-1.run"));
      run_->SetMailListPath(app_.dir() + "other.txt");
      WriteFile(app_.dir() + "other.txt", "other@it.example\n");
      ASSERT_TRUE(run_->Start(1, std::nullopt));
      Finish();
      EXPECT_EQ(run_->Counters().checked, 1u);
      EXPECT_EQ(run_->Counters().unwritten, 0u);
      std::string said;
      for (const std::string& message : view_.Messages()) said += message;
      EXPECT_NE(said.find("The journal \"" + Journal("run-1.run") +
                          "\" of a run of another list is damaged (" +
                          c.damage +
                          "): it was left as it is, and that run cannot be "
                          "resumed."),
                std::string::npos)
          << said;
      EXPECT_EQ(ReadFile(Journal("run-1.run")), stateBefore);
      continue;
    }
    if (!c.damage.empty()) {
      const std::string refusal =
          damaged + c.damage + "): nothing was changed.";
      const auto before = testing::TreeSnapshot(app_.dir());
      EXPECT_FALSE(run_->Start(1, std::nullopt));
      EXPECT_FALSE(run_->Resume(1, Journal("run-1.run")));
      EXPECT_EQ(view_.Messages(), (std::vector<std::string>{refusal, refusal}));
      EXPECT_EQ(testing::TreeSnapshot(app_.dir()), before);
      continue;
    }
    if (c.then == Then::kStart) {
      EXPECT_TRUE(run_->Start(1, std::nullopt));
      Finish();
      // The list at that path sorted whole, its run the only one of it.
      EXPECT_EQ(run_->Counters().checked, Count(reference_));
      EXPECT_EQ(run_->RunsOfList().size(), 1u);
      continue;
    }
    if (!same) continue;  // failed above
    ASSERT_TRUE(run_->Resume(1, found[0].statePath));
    Finish();
    std::vector<std::string> fragments;
    const Files files = OutputFiles(ResultDir(), &fragments);
    // Nothing twice: each file within the uninterrupted run's, and what it
    // lacks is what the run counted lost.
    for (const auto& [name, records] : files) {
      const std::multiset<std::string>& whole = reference_[name];
      EXPECT_TRUE(std::includes(whole.begin(), whole.end(), records.begin(),
                                records.end()))
          << name << " holds a record twice or one not of the list";
    }
    const RunCounters counters = run_->Counters();
    EXPECT_EQ(Count(files) + counters.lost, Count(reference_));
    EXPECT_EQ(counters.checked, Count(reference_));
    EXPECT_EQ(counters.lost > 0, c.lost);
    EXPECT_EQ(!fragments.empty(), c.movedAside);
    // Said: each fragment by its name, and the records lost.
    const std::vector<std::string> messages = view_.Messages();
    std::string said;
    for (const std::string& message : messages) said += message + "\n";
    for (const std::string& fragment : fragments) {
      EXPECT_NE(said.find("moved to \"" + fragment + "\""), std::string::npos)
          << said;
    }
    EXPECT_EQ(said.find(LostText(counters.lost)) != std::string::npos, c.lost)
        << said;
    if (!c.lost) {
      EXPECT_TRUE(files == reference_);
    }
    EXPECT_EQ(run_->RunsOfList()[0].state.state, RunState::kFinished);
    // A later run finds nothing more lost: the resume counted them once.
    const RunSummary after = run_->RunsOfList()[0];
    EXPECT_EQ(CountMissingRecords(platform::RealFileSystem(),
                                  after.resultDirectory, after.state),
              0u);
  }
}

}  // namespace
}  // namespace velmora
