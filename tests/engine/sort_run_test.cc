// What a run counts, writes and shows: the view calls in order, the rows,
// the percentages, the output files and the result directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "run_fixture.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using testing::ListFiles;
using testing::ReadFile;
using testing::RecordingView;

class SortRunTest : public testing::RunFixture {};

TEST_F(SortRunTest, OneWorkerRunShowsEveryStepInOrder) {
  Build();
  UseList(
      "\t   a@de.example\r\n"
      "b@fr.example\n"
      "no address\n"
      "   \n"
      "c@nowhere.example");  // last line without a line feed
  RunToEnd(1);

  EXPECT_THAT(
      view_.Calls(),
      ElementsAre(
          "SetStartText(Pause)", "EnableStop(1)", "ClearRows()",
          "SetStatusText(0,Running...)", "EnableStop(1)",
          "SetStatusText(1,1 Thread)",
          // The whole list is queued in one fill before the first take.
          "InsertRow(0,Germany)", "SetRowText(0,1,1)", "SetRowText(0,2,100.0%)",
          "SetStatusText(2,Loaded: 4, Cached: 3, Checked: 1)",
          "InsertRow(1,France)", "SetRowText(1,1,1)", "SetRowText(1,2,50.0%)",
          "SetStatusText(2,Loaded: 4, Cached: 2, Checked: 2)",
          "InsertRow(2,Others)", "SetRowText(2,1,1)", "SetRowText(2,2,33.3%)",
          "SetStatusText(2,Loaded: 4, Cached: 0, Checked: 3)",
          "SetStatusText(0,Stop)", "SetStartText(Start)", "EnableStop(0)",
          "SetStatusText(1,0 Thread)",
          // The last worker rewrites every percentage from the final counts.
          "SetRowText(0,2,33.3%)", "SetRowText(1,2,33.3%)",
          "SetRowText(2,2,33.3%)"));

  EXPECT_EQ(
      ListFiles(ResultDir()),
      (std::vector<std::string>{"France.txt", "Germany.txt", "Others.txt"}));
  EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"), "a@de.example\r\n");
  EXPECT_EQ(ReadFile(ResultDir() + "France.txt"), "b@fr.example\r\n");
  EXPECT_EQ(ReadFile(ResultDir() + "Others.txt"), "c@nowhere.example\r\n");
  EXPECT_EQ(resolver_->Domains(),
            (std::vector<std::string>{"de.example", "fr.example",
                                      "nowhere.example"}));

  const RunCounters counters = run_->Counters();
  EXPECT_EQ(counters.loaded, 4u);
  EXPECT_EQ(counters.checked, 3u);
  EXPECT_EQ(counters.queued, 0u);
  EXPECT_EQ(counters.unwritten, 0u);
  EXPECT_FALSE(counters.readFailed);
  EXPECT_FALSE(run_->running());
  EXPECT_EQ(run_->resultDirectory(), ResultDir());
  EXPECT_EQ(view_.BadCalls(), 0);
}

TEST_F(SortRunTest, NewRowsGoBeforeAFinalOthers) {
  Build();
  UseList("x@nowhere.example\nx@de.example\nx@fr.example\ny@nowhere.example\n");
  RunToEnd(1);
  EXPECT_EQ(
      view_.CallsStartingWith("InsertRow"),
      (std::vector<std::string>{"InsertRow(0,Others)", "InsertRow(0,Germany)",
                                "InsertRow(1,France)"}));
  const std::vector<RecordingView::Row> rows = view_.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Germany");
  EXPECT_EQ(rows[1].name, "France");
  EXPECT_EQ(rows[2].name, "Others");
  EXPECT_EQ(rows[2].count, "2");
  EXPECT_EQ(rows[2].percent, "50.0%");
  const std::vector<CountryStats> stats = run_->Rows();
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[2].name, "Others");
  EXPECT_EQ(stats[2].count, 2u);
}

// Answers that differ only in letter case are one country: one row and one
// file, both named after the answer that came first; the fallback's name
// in another case is the fallback itself.
TEST_F(SortRunTest, AnswersDifferingInCaseShareTheFirstRowAndItsFile) {
  struct Case {
    std::map<std::string, std::string> countryFiles;
    std::map<std::string, std::string> files;  // file -> contents
  } const cases[] = {
      {{},
       {{"Germany.txt", "a@de.example\r\nb@upper.example\r\nc@de.example\r\n"},
        {"Others.txt", "d@others.example\r\ne@nowhere.example\r\n"}}},
      {{{"germany", "de.txt"}, {"others", "rest.txt"}},
       {{"de.txt", "a@de.example\r\nb@upper.example\r\nc@de.example\r\n"},
        {"rest.txt", "d@others.example\r\ne@nowhere.example\r\n"}}},
  };
  std::map<std::string, std::string> table = DefaultTable();
  table["others.example"] = "oTHERS";
  for (const auto& c : cases) {
    testing::TempDir app;
    rules_ = testing::MakeRules(c.countryFiles);
    resolver_ = std::make_unique<testing::FakeResolver>(table);
    RecordingView view;
    SortRun run(&view, resolver_.get(), &rules_, app.dir());
    run.SetLineDelay(std::chrono::milliseconds(0));
    testing::WriteFile(app.dir() + "list.txt",
                       "a@de.example\nb@upper.example\nc@de.example\n"
                       "d@others.example\ne@nowhere.example\n");
    run.SetMailListPath(app.dir() + "list.txt");
    ASSERT_TRUE(run.Start(1, std::nullopt));
    ASSERT_TRUE(run.WaitUntilFinished(testing::kPatience));

    const std::vector<RecordingView::Row> rows = view.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Germany");
    EXPECT_EQ(rows[0].count, "3");
    EXPECT_EQ(rows[1].name, "Others");
    EXPECT_EQ(rows[1].count, "2");
    std::map<std::string, std::string> files;
    for (const std::string& name : ListFiles(run.resultDirectory())) {
      files[name] = ReadFile(run.resultDirectory() + name);
    }
    EXPECT_EQ(files, c.files);
  }
}

// A name from the database is shown without its control characters, so
// that the table keeps one row per country; the run's rows keep the name
// exactly (for --json), and the file name has underscores in their places.
TEST_F(SortRunTest, ControlCharactersInANameAreNotShown) {
  const std::string evil = "Evil\tGermany\t99\t99.0%\nFake\x1b[2J\xC2\x9B";
  Build({{"evil.example", evil}});
  UseList("a@evil.example\n");
  RunToEnd(1);
  EXPECT_EQ(view_.CallsStartingWith("InsertRow"),
            (std::vector<std::string>{
                "InsertRow(0,Evil Germany 99 99.0% Fake [2J )"}));
  const std::vector<CountryStats> stats = run_->Rows();
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].name, evil);
  EXPECT_EQ(ListFiles(ResultDir()),
            (std::vector<std::string>{"Evil_Germany_99_99.0%_Fake_[2J_.txt"}));
}

TEST_F(SortRunTest, RecordsKeepTheirFieldsAndUnusableLinesAreOnlyLoaded) {
  Build();
  UseList(
      ",\"a@de.example\",Doe\n"
      "one,two,three\n"
      "Jane <j@fr.example>\n"
      "x@colon.example\n");
  RunToEnd(1);
  EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"), ",a@de.example,Doe\r\n");
  // The domain keeps its closing bracket; the table knows no such domain.
  EXPECT_EQ(ReadFile(ResultDir() + "Others.txt"), "Jane <j@fr.example>\r\n");
  EXPECT_EQ(ReadFile(ResultDir() + "Bonaire_ St_Eustatius.txt"),
            "x@colon.example\r\n");
  const RunCounters counters = run_->Counters();
  EXPECT_EQ(counters.loaded, 4u);
  EXPECT_EQ(counters.checked, 3u);
}

TEST_F(SortRunTest, ListsWithNothingToCountEndWithoutRows) {
  struct Case {
    const char* what;
    std::string contents;
    uint32_t loaded;
  } const cases[] = {
      {"white space only", "\n  \n\t\r\n\n", 0},
      {"no addresses", "a,b\nplain\n", 2},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    view_.ClearCalls();
    UseList(c.contents);
    RunToEnd(2);
    EXPECT_TRUE(view_.Rows().empty());
    EXPECT_TRUE(view_.CallsStartingWith("SetRowText").empty());
    EXPECT_TRUE(view_.Messages().empty());
    EXPECT_EQ(view_.Status(0), "Stop");
    EXPECT_EQ(view_.Status(1), "0 Thread");
    EXPECT_EQ(view_.StartText(), "Start");
    EXPECT_FALSE(view_.StopEnabled());
    EXPECT_EQ(run_->Counters().loaded, c.loaded);
    EXPECT_EQ(run_->Counters().checked, 0u);
    EXPECT_EQ(run_->Counters().bytesRead, c.contents.size());
    EXPECT_EQ(ShareDone(run_->Counters()), 1.0);
  }
}

// A list another program writes to while the run reads it: what was added
// after the start is not read; the last line is sorted only when a line
// break ended it or the list did not change (a half-written line would be
// sorted under a wrong domain); and the run says so at its end.
TEST_F(SortRunTest, AListThatChangesWhileReadIsReported) {
  const std::string changed =
      "The mail list changed while it was read: lines added after the start "
      "were not sorted.";
  const std::string lastLeftOut =
      "\nIts last line, which no line break ended at the start, was left "
      "out.";
  struct Case {
    const char* what;
    std::string atStart;  // the list when the run opens it
    std::string added;    // appended by another program right after
    bool touched;         // its modification time set to another
    std::string germany;  // Germany.txt afterwards
    std::vector<std::string> messages;
  } const cases[] = {
      {"unchanged, the last line unended",
       "a@de.example\nb@de.example",
       "",
       false,
       "a@de.example\r\nb@de.example\r\n",
       {}},
      {"grown, the last line ended",
       "a@de.example\r\n",
       "b@de.example\r\n",
       false,
       "a@de.example\r\n",
       {changed}},
      {"grown in the last line",
       "a@de.example\nb@de.exa",
       "mple\nc@de.example\n",
       false,
       "a@de.example\r\n",
       {changed + lastLeftOut}},
      {"written over, same size",
       "a@de.example\nb@de.example",
       "",
       true,
       "a@de.example\r\n",
       {changed + lastLeftOut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(ResultDir());
    Build();
    view_.ClearCalls();
    run_->SetLineReaderFactory(
        [&c](const std::string& path,
             std::unique_ptr<platform::LineReader>* reader) {
          const Status opened =
              platform::RealFileSystem()->OpenLineReader(path, reader);
          std::ofstream(path, std::ios::binary | std::ios::app) << c.added;
          if (c.touched) {
            std::filesystem::last_write_time(
                path,
                std::filesystem::last_write_time(path) - std::chrono::hours(1));
          }
          return opened;
        });
    UseList(c.atStart);
    RunToEnd(1);
    EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"), c.germany);
    EXPECT_FALSE(std::filesystem::exists(ResultDir() + "Others.txt"));
    EXPECT_EQ(view_.Messages(), c.messages);
    EXPECT_EQ(run_->Counters().listChanged, !c.messages.empty());
  }
}

TEST_F(SortRunTest, EveryWorkerEntersAndLeavesThroughTheStatusLine) {
  Build();
  resolver_->Hold();
  UseList("a@de.example\nb@de.example\nc@fr.example\n");
  ASSERT_TRUE(run_->Start(3, std::nullopt));
  // Each worker holds one line, so none can leave before all entered.
  ASSERT_TRUE(testing::WaitFor([&] { return resolver_->Entered() == 3; }));
  EXPECT_EQ(run_->workerCount(), 3);
  EXPECT_TRUE(run_->running());
  resolver_->ReleaseAll();
  Finish();
  EXPECT_EQ(view_.CallsStartingWith("SetStatusText(1,"),
            (std::vector<std::string>{
                "SetStatusText(1,1 Thread)", "SetStatusText(1,2 Threads)",
                "SetStatusText(1,3 Threads)", "SetStatusText(1,2 Threads)",
                "SetStatusText(1,1 Thread)", "SetStatusText(1,0 Thread)"}));
  EXPECT_EQ(view_.CallsStartingWith("SetStatusText(0,"),
            (std::vector<std::string>{"SetStatusText(0,Running...)",
                                      "SetStatusText(0,Stop)"}));
  EXPECT_EQ(run_->Counters().checked, 3u);
}

TEST_F(SortRunTest, TheModeIdCarriesOverFromRunToRun) {
  Build();
  UseList("a@de.example\n");
  RunToEnd(1);
  RunToEnd(1, 7);
  RunToEnd(1);
  EXPECT_EQ(resolver_->ModeIds(), (std::vector<int32_t>{0, 7, 7}));
  EXPECT_EQ(run_->modeId(), 7);
}

// A name met again takes the country found for it while the resolver says
// that country stands, instead of being resolved once more: never after a
// question DNS did not answer, never while the run explains each line,
// never from an earlier run; every line is counted and written alike.
TEST_F(SortRunTest, ANameMetAgainTakesItsCountryWhileItStands) {
  using std::chrono::hours;
  struct Case {
    const char* what;
    std::optional<std::chrono::steady_clock::duration> reusableFor;
    bool unanswered;
    bool explain;
    int asked;  // of the run's 6 lines, over 2 names, each run
  } const cases[] = {
      {"the resolver says nothing of it", std::nullopt, false, false, 6},
      {"it stands an hour", hours(1), false, false, 2},
      {"it stands no longer than it is given", hours(0), false, false, 6},
      {"DNS did not answer", hours(1), true, false, 6},
      {"the run explains", hours(1), false, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    if (c.reusableFor) resolver_->SetReusableFor(*c.reusableFor);
    if (c.unanswered) resolver_->SetUnanswered({"de.example", "fr.example"});
    run_->SetExplain(c.explain);
    UseList("a@de.example\nb@fr.example\nc@de.example\nd@de.example\n"
            "e@fr.example\nf@de.example\n");
    RunToEnd(1);
    EXPECT_EQ(resolver_->Entered(), c.asked);
    // A new run asks afresh.
    RunToEnd(1);
    EXPECT_EQ(resolver_->Entered(), 2 * c.asked);
    EXPECT_EQ(testing::SplitRecords(ReadFile(ResultDir() + "Germany.txt")).size(), 8u);
    EXPECT_EQ(testing::SplitRecords(ReadFile(ResultDir() + "France.txt")).size(), 4u);
    std::filesystem::remove_all(ResultDir());
  }
}

TEST_F(SortRunTest, ARunStartsAfreshButAppendsToItsFiles) {
  Build();
  UseList("a@de.example\nb@fr.example\n");
  RunToEnd(1);
  UseList("c@de.example\n");
  RunToEnd(1);
  EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"),
            "a@de.example\r\nc@de.example\r\n");
  EXPECT_EQ(ReadFile(ResultDir() + "France.txt"), "b@fr.example\r\n");
  const std::vector<RecordingView::Row> rows = view_.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Germany");
  EXPECT_EQ(rows[0].count, "1");
  EXPECT_EQ(run_->Counters().loaded, 1u);
  EXPECT_EQ(run_->Counters().checked, 1u);
}

TEST_F(SortRunTest, ResultDirectoryFromTheTemplate) {
  struct Case {
    std::string resultDir;
    std::string makeFirst;  // folder created beforehand, or empty
    std::string written;    // where Germany.txt lands, or empty for nowhere
  } const cases[] = {
      {"", "", "Result_2026-11-12/Germany.txt"},
      {"Out\\%Y", "Out", "Out/2026/Germany.txt"},
      {"Out\\%Y", "", ""},
      {std::string(128, 'n'), "", "Germany.txt"},
      {"R_%Q", "", "R_%Q/Germany.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("template: " + c.resultDir);
    testing::TempDir app;
    if (!c.makeFirst.empty()) {
      ASSERT_TRUE(platform::CreateDirectoryLastLevel(app.dir() + c.makeFirst));
    }
    rules_ = testing::MakeRules({}, c.resultDir);
    testing::FakeResolver resolver(DefaultTable());
    RecordingView view;
    SortRun run(&view, &resolver, &rules_, app.dir());
    run.SetLineDelay(std::chrono::milliseconds(0));
    run.SetClock([] { return testing::kRunTime; });
    testing::WriteFile(app.dir() + "list.txt", "a@de.example\n");
    run.SetMailListPath(app.dir() + "list.txt");
    ASSERT_TRUE(run.Start(1, std::nullopt));
    ASSERT_TRUE(run.WaitUntilFinished(testing::kPatience));
    EXPECT_EQ(run.Counters().checked, 1u);
    if (c.written.empty()) {
      EXPECT_EQ(run.Counters().unwritten, 1u);
      EXPECT_FALSE(platform::PathExists(run.resultDirectory()));
    } else {
      EXPECT_EQ(run.Counters().unwritten, 0u);
      EXPECT_EQ(ReadFile(app.dir() + c.written), "a@de.example\r\n");
    }
  }
}

// Another program removes an output file while the run is paused (when
// the run keeps none open, so any system lets it): the records the run had
// written to it are gone, whether the run appends to that file again
// (noticed as it opens the file again) or not (noticed as the run ends).
// They stay counted, and the run says they were lost.
TEST_F(SortRunTest, RecordsThatAnotherProgramRemovesAreReportedAsLost) {
  struct Case {
    const char* what;
    std::string list;
    int writtenBeforeRemoval;
    std::string germanyLeft;
    uint64_t lost;
    std::string message;
  } const cases[] = {
      {"appended to again", "a@de.example\nb@de.example\nc@de.example\n", 2,
       "c@de.example\r\n", 2,
       "2 records written to the result directory were lost: another "
       "program removed or cut short an output file!"},
      {"never appended to again", "a@de.example\nb@fr.example\n", 1, "", 1,
       "1 record written to the result directory was lost: another "
       "program removed or cut short an output file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(ResultDir());
    Build();
    view_.ClearCalls();
    UseList(c.list);
    resolver_->Hold();
    resolver_->Release(c.writtenBeforeRemoval);
    ASSERT_TRUE(run_->Start(1, std::nullopt));
    // One worker: the lines before the held one are counted and written.
    const int held = c.writtenBeforeRemoval + 1;
    ASSERT_TRUE(testing::WaitFor([&] { return resolver_->Entered() == held; }));
    run_->PauseOrResume();
    ASSERT_EQ(std::remove((ResultDir() + "Germany.txt").c_str()), 0);
    run_->PauseOrResume();
    resolver_->ReleaseAll();
    Finish();
    const RunCounters counters = run_->Counters();
    EXPECT_EQ(counters.checked, static_cast<uint32_t>(held));
    EXPECT_EQ(counters.unwritten, 0u);
    EXPECT_EQ(counters.lost, c.lost);
    EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"), c.germanyLeft);
    EXPECT_EQ(view_.Messages(), std::vector<std::string>{c.message});
  }
}

}  // namespace
}  // namespace velmora
