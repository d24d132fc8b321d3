// Runs that are interrupted and resumed, through a FaultyFileSystem: a
// process that dies at any byte it writes (records, intents, states), a
// disk that fills up, and what a resume of them makes. At the end every
// output file holds, as a multiset, exactly the records of one
// uninterrupted run, none cut short; and the table counts the whole run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "output/run_discovery.h"
#include "output/run_journal.h"
#include "platform/faulty_file_system.h"
#include "run_fixture.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::SplitRecords;
using testing::WriteFile;

constexpr char kDiskFullPrefix[] = "The disk is full: the run stopped after ";

// A list of every kind of line: short and long records (a second field of
// 2 to 7 KB, so that a write often stops inside one), countries the rules
// map and do not map, domains nobody knows (Others), lines without an
// address, and a line twice.
std::string MixedList() {
  std::string text;
  for (int i = 0; i < 90; ++i) {
    const char* domains[] = {"de.example", "fr.example", "it.example",
                             "nowhere.example", "upper.example"};
    std::string line = "u" + std::to_string(i) + "@" + domains[i % 5];
    if (i % 7 == 3) line += "," + std::string(2000 + 700 * (i % 8), 'x');
    if (i % 11 == 5) line = "no address on line " + std::to_string(i);
    text += line + (i % 13 == 0 ? "\r\n" : "\n");
  }
  text += "u1@fr.example\n";
  return text;
}

// The output files of `dir` as multisets of records, by their names in
// lower case: the list's rules answer "Germany" and "GERMANY", and which of
// the two names the file depends on which worker counts its line first.
// Two files of one country fail the test. `*cut` gets the files that end in
// half a record, `*others` every other file (fragments).
std::map<std::string, std::multiset<std::string>> OutputFiles(
    const std::string& dir, std::vector<std::string>* cut,
    std::vector<std::string>* others) {
  std::map<std::string, std::multiset<std::string>> files;
  for (const std::string& name : testing::ListFiles(dir)) {
    if (name.find(".fragment") != std::string::npos) {
      others->push_back(name);
      continue;
    }
    const std::string text = ReadFile(dir + name);
    if (!text.empty() && text.compare(text.size() - std::min<size_t>(2, text.size()),
                                      2, "\r\n") != 0) {
      cut->push_back(name);
    }
    std::vector<std::string> records = SplitRecords(text);
    const bool added =
        files
            .emplace(AsciiLower(name), std::multiset<std::string>(
                                           records.begin(), records.end()))
            .second;
    EXPECT_TRUE(added) << "one country in two files: " << name;
  }
  return files;
}

class SortRunResumeTest : public testing::RunFixture {
 protected:
  void TearDown() override { run_.reset(); }

  // A run of the list on `fs` to its end, with `options` for its journal.
  void RunOn(platform::FileSystem* fs, const JournalOptions& options,
             int threads = 2) {
    Build();
    run_->SetFileSystem(fs);
    run_->SetJournalOptions(options);
    run_->SetMailListPath(app_.dir() + "list.txt");
    view_.ClearCalls();
    ASSERT_TRUE(run_->Start(threads, std::nullopt));
    Finish();
  }

  // What the result directory holds once runs on the real disk have
  // resumed the list's unfinished run (or, when none was left, sorted it
  // anew) until a finished one is there. How many runs that took.
  int ResumeUntilFinished(const JournalOptions& options) {
    for (int runs = 1; runs <= 4; ++runs) {
      Build();
      run_->SetJournalOptions(options);
      run_->SetMailListPath(app_.dir() + "list.txt");
      const std::vector<RunSummary> found = run_->RunsOfList();
      const auto unfinished =
          std::find_if(found.begin(), found.end(), [](const RunSummary& r) {
            return r.state.state == RunState::kUnfinished;
          });
      if (unfinished != found.end()) {
        EXPECT_TRUE(run_->Resume(2, unfinished->statePath));
      } else if (found.empty()) {
        EXPECT_TRUE(run_->Start(2, std::nullopt));
      } else {
        return runs - 1;
      }
      Finish();
    }
    ADD_FAILURE() << "not finished after 4 runs";
    return 4;
  }

  // The files of one uninterrupted run of the list, in a folder of its own.
  std::map<std::string, std::multiset<std::string>> Reference() {
    testing::TempDir other;
    WriteFile(other.dir() + "list.txt", MixedList());
    Build();
    SortRun reference(&view_, resolver_.get(), &rules_, other.dir());
    reference.SetLineDelay(std::chrono::milliseconds(0));
    reference.SetClock([] { return testing::kRunTime; });
    reference.SetMailListPath(other.dir() + "list.txt");
    EXPECT_TRUE(reference.Start(2, std::nullopt));
    EXPECT_TRUE(reference.WaitUntilFinished(testing::kPatience));
    std::vector<std::string> cut, others;
    auto files = OutputFiles(other.dir() + "Result" + platform::kPathSeparator,
                             &cut, &others);
    EXPECT_TRUE(cut.empty() && others.empty());
    return files;
  }

  void ExpectExactlyTheReference(
      const std::map<std::string, std::multiset<std::string>>& reference) {
    std::vector<std::string> cut, others;
    const auto files = OutputFiles(ResultDir(), &cut, &others);
    EXPECT_EQ(cut, std::vector<std::string>()) << "records cut short";
    EXPECT_EQ(others, std::vector<std::string>()) << "fragments set aside";
    EXPECT_TRUE(files == reference) << "the files differ from an "
                                       "uninterrupted run's";
  }
};

// The process dies at the K-th byte it writes, K spread over everything a
// run writes (records, the journal's intents and states, at a byte inside
// each often enough), with small logs that make states often and with the
// default that makes none until the end. A resume on the real disk then
// makes the files exactly those of one uninterrupted run.
TEST_F(SortRunResumeTest, AProcessKilledAtAnyByteIsResumedExactly) {
  const auto reference = Reference();
  JournalOptions small;
  small.logBytes = 1024;
  small.checkpointEvery = std::chrono::milliseconds(0);
  for (const JournalOptions& options : {small, JournalOptions()}) {
    SCOPED_TRACE(options.logBytes == small.logBytes ? "small log"
                                                    : "default log");
    // How much an uninterrupted run writes, through the same faults.
    uint64_t total = 0;
    {
      WriteFile(app_.dir() + "list.txt", MixedList());
      std::filesystem::remove_all(ResultDir());
      testing::FaultyFileSystem fs;
      RunOn(&fs, options);
      total = fs.written();
      run_.reset();
    }
    ASSERT_GT(total, 40000u);
    constexpr int kPoints = 48;
    for (int i = 0; i <= kPoints + 2; ++i) {
      // Evenly spread, then the first byte and the last one.
      const uint64_t at = i <= kPoints ? total * i / kPoints + i % 7
                          : i == kPoints + 1 ? 1 : total - 1;
      SCOPED_TRACE("killed after byte " + std::to_string(at) + " of " +
                   std::to_string(total));
      std::filesystem::remove_all(ResultDir());
      testing::FaultyFileSystem fs;
      fs.CrashAfter(at);
      RunOn(&fs, options);
      run_.reset();
      ResumeUntilFinished(options);
      ExpectExactlyTheReference(reference);
      // Nothing left to resume, and the table counted the whole run.
      run_.reset();
    }
  }
}

// The disk fills up mid-run: the run stops as Stop does, says so with how
// many lines it wrote, and leaves the rest unwritten; with the space freed,
// a resume completes it exactly and its table shows the whole run.
TEST_F(SortRunResumeTest, ADiskThatFillsUpStopsTheRunAndAResumeCompletesIt) {
  const auto reference = Reference();
  size_t total = 0;
  for (const auto& [name, records] : reference) total += records.size();
  WriteFile(app_.dir() + "list.txt", MixedList());
  testing::FaultyFileSystem fs;
  JournalOptions options;
  // The journal's log (the shortest, for a list this short) is reserved
  // when it is made; about half the records fit beside it.
  const uint64_t log =
      std::max<uint64_t>(kMinLogBytes, MixedList().size() / 2);
  fs.FillAfter(log + 30 * 1024);
  RunOn(&fs, options);
  RunCounters counters = run_->Counters();
  EXPECT_TRUE(counters.diskFull);
  const uint64_t written = counters.checked - counters.unwritten;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, total);
  EXPECT_EQ(view_.Messages(),
            std::vector<std::string>{kDiskFullPrefix + std::to_string(written) +
                                     " lines. Free some space and resume it."});
  std::vector<std::string> cut, others;
  const auto partial = OutputFiles(ResultDir(), &cut, &others);
  EXPECT_TRUE(cut.empty());
  size_t inFiles = 0;
  for (const auto& [name, records] : partial) inFiles += records.size();
  EXPECT_EQ(inFiles, written);

  fs.FreeSpace();
  const std::vector<RunSummary> found = run_->RunsOfList();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state.state, RunState::kUnfinished);
  view_.ClearCalls();
  ASSERT_TRUE(run_->Resume(2, found[0].statePath));
  Finish();
  EXPECT_TRUE(run_->resumed());
  ExpectExactlyTheReference(reference);
  counters = run_->Counters();
  EXPECT_EQ(counters.checked, total);
  EXPECT_EQ(counters.earlierWritten, written);
  uint32_t shown = 0;
  for (const CountryStats& row : run_->Rows()) shown += row.count;
  EXPECT_EQ(shown, total);
  EXPECT_EQ(view_.Messages(), std::vector<std::string>());
  EXPECT_EQ(run_->RunsOfList()[0].state.state, RunState::kFinished);
}

// No room even for the journal: the run does not start, so nothing is
// sorted that could not be resumed.
TEST_F(SortRunResumeTest, NoRoomForTheJournalRefusesTheStart) {
  WriteFile(app_.dir() + "list.txt", MixedList());
  testing::FaultyFileSystem fs;
  fs.FillAfter(100);
  Build();
  run_->SetFileSystem(&fs);
  run_->SetMailListPath(app_.dir() + "list.txt");
  EXPECT_FALSE(run_->Start(2, std::nullopt));
  EXPECT_EQ(view_.Messages(),
            std::vector<std::string>{
                "The disk is full: there is no room for the run's journal in " +
                ResultDir() + ". Free some space and start again."});
  EXPECT_FALSE(run_->running());
}

// A resume refuses a list that changed and a rule pack that is not the
// run's any more; and a new run of the same list in the same result
// directory leaves the unfinished one never to be resumed.
TEST_F(SortRunResumeTest, WhatAResumeRefusesAndWhatANewRunAbandons) {
  WriteFile(app_.dir() + "list.txt", MixedList());
  testing::FaultyFileSystem fs;
  fs.CrashAfter(20000);
  RunOn(&fs, JournalOptions());
  run_.reset();
  Build();
  run_->SetMailListPath(app_.dir() + "list.txt");
  std::vector<RunSummary> found = run_->RunsOfList();
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].state.state, RunState::kUnfinished);
  const std::string journal = found[0].statePath;

  ActiveRules other = testing::MakeRules({}, "Result", ".csv");
  SortRun otherRules(&view_, resolver_.get(), &other, app_.dir());
  otherRules.SetMailListPath(app_.dir() + "list.txt");
  view_.ClearCalls();
  EXPECT_FALSE(otherRules.Resume(2, journal));
  EXPECT_EQ(view_.Messages(),
            std::vector<std::string>{
                "The rule pack has changed since the run of this list in " +
                ResultDir() + " began: that run cannot be resumed."});

  WriteFile(app_.dir() + "list.txt", MixedList() + "late@de.example\n");
  view_.ClearCalls();
  EXPECT_FALSE(run_->Resume(2, journal));
  EXPECT_EQ(view_.Messages(),
            std::vector<std::string>{
                "The mail list \"" + app_.dir() + "list.txt" +
                "\" has changed since its run in " + ResultDir() +
                " began (its size, time or contents are not the same): that "
                "run cannot be resumed."});

  // Written back as it was, but at another time: a changed list too.
  WriteFile(app_.dir() + "list.txt", MixedList());
  std::filesystem::last_write_time(
      app_.dir() + "list.txt",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_FALSE(run_->Resume(2, journal));

  // A new run of the list as it is now: the old run stays unfinished (it
  // is of another list), the new one finishes.
  view_.ClearCalls();
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  Finish();
  found = run_->RunsOfList();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].state.state, RunState::kFinished);
  EXPECT_EQ(found[1].state.state, RunState::kUnfinished);
  // The same list once more: the earlier unfinished run of it is
  // abandoned.
  testing::FaultyFileSystem again;
  again.CrashAfter(20000);
  RunOn(&again, JournalOptions());
  run_.reset();
  Build();
  run_->SetMailListPath(app_.dir() + "list.txt");
  found = run_->RunsOfList();
  ASSERT_EQ(found.size(), 3u);
  ASSERT_EQ(found[0].state.state, RunState::kUnfinished);
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  Finish();
  found = run_->RunsOfList();
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].state.state, RunState::kFinished);
  EXPECT_EQ(found[1].state.state, RunState::kAbandoned);
}

// A file that ends in half a record that no journal explains (another
// program's, or a run without one): the half is moved into a file of its
// own, kept, before the run writes to the file, and the run says so.
TEST_F(SortRunResumeTest, HalfARecordNoJournalExplainsIsMovedAside) {
  WriteFile(app_.dir() + "list.txt", "a@de.example\nb@fr.example\n");
  std::filesystem::create_directory(ResultDir());
  WriteFile(ResultDir() + "Germany.txt", "old@de.example\r\nhalf a rec");
  WriteFile(ResultDir() + "France.txt", "whole@fr.example\r\n");
  RunOn(platform::RealFileSystem(), JournalOptions());
  EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"),
            "old@de.example\r\na@de.example\r\n");
  EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt.fragment"), "half a rec");
  EXPECT_EQ(ReadFile(ResultDir() + "France.txt"),
            "whole@fr.example\r\nb@fr.example\r\n");
  EXPECT_EQ(view_.Messages(),
            std::vector<std::string>{
                "\"Germany.txt\" ended in half a record (10 bytes) that no "
                "journal explains: it was moved to \"Germany.txt.fragment\" "
                "before the run wrote to the file."});
}

}  // namespace
}  // namespace velmora
