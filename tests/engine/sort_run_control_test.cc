// Driving a run: refusals, pause, resume, stop, the end of a paused run,
// the output files another program may use meanwhile, starting while the
// last run winds down, and destroying a live run.

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <pthread.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/faulty_file_system.h"
#include "platform/file_system.h"
#include "support/no_threads_to_spare.h"
#include "run_fixture.h"
#include "sort_run_peer.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::SplitRecords;
using testing::WaitFor;

class SortRunControlTest : public testing::RunFixture {
 protected:
  // A list of `count` lines, all to Germany.
  void UseGermanList(int count) {
    std::string contents;
    for (int i = 0; i < count; ++i) {
      contents += "u" + std::to_string(i) + "@de.example\n";
    }
    UseList(contents);
  }

  size_t GermanRecords() {
    return SplitRecords(ReadFile(ResultDir() + "Germany.txt")).size();
  }
};

TEST_F(SortRunControlTest, RefusedStartsChangeNothing) {
  Build();
  run_->SetModeId(5);
  UseGermanList(2);
  RunToEnd(1);
  const RunCounters before = run_->Counters();
  const std::string directory = run_->resultDirectory();
  const std::string output = ReadFile(ResultDir() + "Germany.txt");

  const std::string list = app_.dir() + "list.txt";
  const std::string gone = app_.dir() + "gone.txt";
  std::filesystem::create_directory(app_.dir() + "folder.txt");
  struct Case {
    std::string list;
    int threads;
    std::string message;
  } const cases[] = {
      {"", 4, "Please select the mail list file!"},
      {list, 0, "Thread count must be more than 0!"},
      {list, -3, "Thread count must be more than 0!"},
      {list, kMaxThreadCount + 1, "Thread count must not be more than 1000!"},
      {list, 2147483647, "Thread count must not be more than 1000!"},
      // A list that went away, or was never a file, after it was chosen.
      {gone, 4, "The mail list file \"" + gone + "\" does not exist!"},
      {app_.dir() + "folder.txt", 4,
       "The mail list file \"" + app_.dir() +
           "folder.txt\" is a folder, not a file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    run_->SetMailListPath(c.list);
    view_.ClearCalls();
    EXPECT_FALSE(run_->Start(c.threads, 9));
    EXPECT_EQ(view_.Calls(),
              std::vector<std::string>{"ShowMessage(" + c.message + ")"});
    EXPECT_EQ(run_->modeId(), 5);
    EXPECT_FALSE(run_->running());
    EXPECT_FALSE(run_->ThreadsAlive());
    EXPECT_EQ(run_->resultDirectory(), directory);
    EXPECT_EQ(run_->Counters().loaded, before.loaded);
    EXPECT_EQ(run_->Counters().checked, before.checked);
    ASSERT_EQ(view_.Rows().size(), 1u);
    EXPECT_EQ(view_.Rows()[0].count, "2");
    EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"), output);
  }
}

TEST_F(SortRunControlTest, PauseHoldsWorkersAfterTheLineInHandAndStopEnds) {
  Build();
  resolver_->Hold();
  UseGermanList(50);
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == 2; }));

  view_.ClearCalls();
  run_->PauseOrResume();
  EXPECT_TRUE(run_->paused());
  EXPECT_EQ(view_.Calls(),
            (std::vector<std::string>{"SetStartText(Resume)",
                                      "SetStatusText(0,paused)"}));
  // The two lines in hand are finished, then both workers wait.
  resolver_->Release(2);
  ASSERT_TRUE(WaitFor(
      [&] { return testing::SortRunPeer::WorkersAtPauseGate(*run_) == 2; }));
  EXPECT_EQ(run_->Counters().checked, 2u);
  EXPECT_EQ(resolver_->Entered(), 2);
  EXPECT_EQ(GermanRecords(), 2u);

  view_.ClearCalls();
  run_->PauseOrResume();
  EXPECT_FALSE(run_->paused());
  EXPECT_EQ(view_.Calls(),
            (std::vector<std::string>{"SetStartText(Pause)",
                                      "SetStatusText(0,running...)"}));
  ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == 4; }));

  run_->PauseOrResume();
  resolver_->Release(2);
  ASSERT_TRUE(WaitFor(
      [&] { return testing::SortRunPeer::WorkersAtPauseGate(*run_) == 2; }));
  resolver_->ReleaseAll();

  // Stop while paused: the resume shows first, and no worker takes
  // another line.
  view_.ClearCalls();
  run_->Stop();
  Finish();
  EXPECT_EQ(view_.Calls(),
            (std::vector<std::string>{
                "SetStartText(Pause)", "SetStatusText(0,running...)",
                "EnableStop(0)", "SetStatusText(1,1 Thread)",
                "SetStatusText(0,Stop)", "SetStartText(Start)", "EnableStop(0)",
                "SetStatusText(1,0 Thread)", "SetRowText(0,2,100.0%)"}));
  EXPECT_EQ(resolver_->Entered(), 4);
  EXPECT_EQ(run_->Counters().checked, 4u);
  EXPECT_EQ(GermanRecords(), 4u);
  EXPECT_FALSE(run_->paused());
  EXPECT_FALSE(run_->running());
}

// The run keeps its output files open while it goes on, and others may
// read them meanwhile (what the run gathered for a file is in it at the
// next checkpoint); a pause writes what was gathered and closes them all,
// so that another program may open one for itself (on Windows, where the
// run shares its files for reading only, the only time it can) and append
// to it; the run then goes on after what it finds there, nothing lost.
TEST_F(SortRunControlTest, APauseLetsAnotherProgramHaveTheOutputFiles) {
  testing::FaultyFileSystem fs;
  Build();
  run_->SetFileSystem(&fs);
  resolver_->Hold();
  UseGermanList(20);
  const std::string germany = ResultDir() + "Germany.txt";
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  resolver_->Release(4);
  ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == 6; }));
  EXPECT_EQ(fs.OpenFiles(germany), 1);
  std::string seen;
  ASSERT_TRUE(platform::ReadWholeFile(platform::RealFileSystem(), germany, &seen)
                  .ok());

  run_->PauseOrResume();
  resolver_->Release(2);
  ASSERT_TRUE(WaitFor(
      [&] { return testing::SortRunPeer::WorkersAtPauseGate(*run_) == 2; }));
  EXPECT_EQ(fs.OpenFiles(ResultDir()), 0);
  ASSERT_TRUE(platform::ReadWholeFile(platform::RealFileSystem(), germany, &seen)
                  .ok());
  EXPECT_EQ(SplitRecords(seen).size(), 6u);
  {
    std::unique_ptr<platform::WritableFile> other;
    ASSERT_TRUE(
        platform::RealFileSystem()->OpenForAppend(germany, &other).ok());
    ASSERT_TRUE(platform::AppendRecord(other.get(), "another program's", "\r\n")
                    .ok());
  }
  run_->PauseOrResume();
  resolver_->ReleaseAll();
  Finish();
  const std::vector<std::string> records = SplitRecords(ReadFile(germany));
  ASSERT_EQ(records.size(), 21u);
  EXPECT_EQ(records[6], "another program's");
  EXPECT_EQ(run_->Counters().lost, 0u);
  EXPECT_EQ(run_->Counters().unwritten, 0u);
  EXPECT_EQ(fs.OpenFiles(ResultDir()), 0);
  run_.reset();
}

TEST_F(SortRunControlTest, StopFinishesTheLinesInHand) {
  Build();
  resolver_->Hold();
  UseGermanList(50);
  ASSERT_TRUE(run_->Start(3, std::nullopt));
  ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == 3; }));
  run_->Stop();
  EXPECT_FALSE(run_->running());
  EXPECT_FALSE(view_.StopEnabled());
  resolver_->ReleaseAll();
  Finish();
  EXPECT_EQ(run_->Counters().checked, 3u);
  EXPECT_EQ(GermanRecords(), 3u);
  EXPECT_EQ(resolver_->Entered(), 3);
  EXPECT_EQ(view_.Status(0), "Stop");
}

TEST_F(SortRunControlTest, StopCutsTheLineDelayShort) {
  Build();
  run_->SetLineDelay(std::chrono::minutes(10));
  UseGermanList(20);
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  ASSERT_TRUE(WaitFor([&] { return run_->Counters().checked == 2; }));
  run_->Stop();
  Finish();
  EXPECT_EQ(run_->Counters().checked, 2u);
}

TEST_F(SortRunControlTest, ARunThatEndsWhilePausedLeavesNoPauseBehind) {
  Build();
  // The reader stops before its only line until the run is paused; the
  // line holds no address, so no worker reaches the pause gate.
  testing::ScriptedList list({"no address"});
  list.HoldBefore(0);
  run_->SetLineReaderFactory(
      [&list](const std::string&,
              std::unique_ptr<platform::LineReader>* reader) {
        *reader = list.Open();
        return Status::Ok();
      });
  run_->SetMailListPath("scripted");
  ASSERT_TRUE(run_->Start(1, std::nullopt));
  ASSERT_TRUE(WaitFor([&] { return list.Waiting(); }));
  run_->PauseOrResume();
  list.Release();
  Finish();
  EXPECT_FALSE(run_->running());
  EXPECT_EQ(view_.Status(0), "Stop");

  run_->SetLineReaderFactory(nullptr);
  UseGermanList(3);
  view_.ClearCalls();
  ASSERT_TRUE(run_->Start(1, std::nullopt));
  Finish();
  EXPECT_FALSE(run_->paused());
  EXPECT_EQ(run_->Counters().checked, 3u);
  EXPECT_EQ(GermanRecords(), 3u);
  EXPECT_EQ(view_.StartText(), "Start");
  EXPECT_TRUE(view_.CallsStartingWith("SetStartText(Resume)").empty());
}

TEST_F(SortRunControlTest, StartIsRefusedUntilThePreviousThreadsEnded) {
  Build();
  resolver_->Hold();
  UseGermanList(2);
  ASSERT_TRUE(run_->Start(1, std::nullopt));
  ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == 1; }));
  run_->Stop();
  EXPECT_FALSE(run_->running());
  EXPECT_TRUE(run_->ThreadsAlive());

  view_.ClearCalls();
  EXPECT_FALSE(run_->Start(4, 3));
  EXPECT_EQ(
      view_.Calls(),
      (std::vector<std::string>{
          "ShowMessage(Please wait until the previous run has stopped!)"}));
  EXPECT_EQ(run_->modeId(), 0);
  EXPECT_EQ(run_->Counters().loaded, 2u);

  resolver_->ReleaseAll();
  Finish();
  EXPECT_EQ(run_->Counters().checked, 1u);
  EXPECT_EQ(GermanRecords(), 1u);

  ASSERT_TRUE(run_->Start(2, 3));
  Finish();
  EXPECT_EQ(run_->Counters().checked, 2u);
  EXPECT_EQ(GermanRecords(), 3u);
  EXPECT_EQ(resolver_->ModeIds().back(), 3);
}

// Destroys the run on another thread; true when that finished in time.
bool DestroyWithin(
    std::unique_ptr<SortRun>* run, std::chrono::seconds patience,
    const std::function<void()>& meanwhile = [] {}) {
  auto done = std::async(std::launch::async, [run] { run->reset(); });
  meanwhile();
  return done.wait_for(patience) == std::future_status::ready;
}

#ifdef __GLIBC__
using testing::NoThreadsToSpare;

// A run none of whose workers can be started ends at once: it reads no
// line, says which threads and why, leaves the controls idle and counts
// the failure (the command line's exit 1); its journal is left unfinished,
// to be resumed.
TEST_F(SortRunControlTest, ARunWhoseThreadsCannotStartEndsAndSaysSo) {
  Build();
  UseGermanList(20);
  std::unique_ptr<NoThreadsToSpare> starved;
  // The look-ahead is asked for just before the workers start.
  resolver_->SetLookAhead([&](int32_t) {
    starved = std::make_unique<NoThreadsToSpare>();
    return nullptr;
  });
  ASSERT_TRUE(run_->Start(3, std::nullopt));
  ASSERT_NE(starved, nullptr);
  ASSERT_TRUE(starved->set());
  starved.reset();
  ASSERT_TRUE(run_->WaitUntilFinished(testing::kPatience));

  const std::vector<std::string> messages = view_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("The run's worker threads could not all be "
                              "started (0 of 3: cannot start a thread: ",
                              0),
            0u)
      << messages[0];
  EXPECT_NE(messages[0].find("): the run stopped after 0 lines. Resume it "
                             "once the system can start more threads."),
            std::string::npos)
      << messages[0];
  const RunCounters counters = run_->Counters();
  EXPECT_TRUE(counters.threadFailed);
  EXPECT_EQ(counters.loaded, 0u);
  EXPECT_EQ(view_.Status(0), "Stop");
  EXPECT_EQ(view_.StartText(), "Start");
  EXPECT_FALSE(run_->ThreadsAlive());
  const std::vector<RunSummary> runs = run_->RunsOfList();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].state.state, RunState::kUnfinished);

  // With threads to spare again, the same list starts afresh.
  resolver_->SetLookAhead(nullptr);
  ASSERT_TRUE(run_->Start(3, std::nullopt));
  ASSERT_TRUE(run_->WaitUntilFinished(testing::kPatience));
  EXPECT_FALSE(run_->Counters().threadFailed);
  EXPECT_EQ(GermanRecords(), 20u);
}
#endif

TEST_F(SortRunControlTest, DestroyingARunStopsAndJoinsEveryThread) {
  enum class At { kResolver, kPauseGate, kLineDelay };
  for (At at : {At::kResolver, At::kPauseGate, At::kLineDelay}) {
    SCOPED_TRACE(static_cast<int>(at));
    std::filesystem::remove_all(ResultDir());
    Build();
    UseGermanList(100);
    if (at != At::kLineDelay) resolver_->Hold();
    if (at == At::kLineDelay) run_->SetLineDelay(std::chrono::minutes(10));
    ASSERT_TRUE(run_->Start(3, std::nullopt));
    if (at != At::kLineDelay) {
      ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == 3; }));
    }
    if (at == At::kPauseGate) {
      run_->PauseOrResume();
      resolver_->Release(3);
      ASSERT_TRUE(WaitFor([&] {
        return testing::SortRunPeer::WorkersAtPauseGate(*run_) == 3;
      }));
    }
    if (at == At::kLineDelay) {
      // Each worker counted one line and sleeps.
      ASSERT_TRUE(WaitFor([&] { return run_->Counters().checked == 3; }));
    }
    ASSERT_TRUE(DestroyWithin(&run_, testing::kPatience,
                              [&] { resolver_->ReleaseAll(); }));
    // Every line a worker had begun was finished and written. Workers held
    // at the gate or in their delay begin none after the stop; those held
    // in the resolver may be let go before the destructor stops the run.
    const int entered = resolver_->Entered();
    EXPECT_EQ(GermanRecords(), static_cast<size_t>(entered));
    if (at != At::kResolver) {
      EXPECT_EQ(entered, 3);
    }
    EXPECT_TRUE(view_.Messages().empty());
  }
}

}  // namespace
}  // namespace velmora
