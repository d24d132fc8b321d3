// The window's way of showing a run, without the window: a SortRun reports
// through the DispatchedRunView, this thread plays the UI thread (it pumps
// the calls into the RunViewModel), and the run goes at full speed with many
// workers. Pausing, resuming, a start while the last run winds down, a
// message from a worker, and closing in the middle of a run must neither
// deadlock nor touch anything released. Built for the thread sanitizer too.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatched_run_view.h"
#include "app/run_view_model.h"
#include "app/ui_dispatcher.h"
#include "engine/sort_run.h"
#include "engine/sort_run_peer.h"
#include "engine/test_support.h"
#include "ui_loop.h"

namespace velmora {
namespace {

using testing::FakeResolver;
using testing::MakeRules;
using testing::TempDir;
using testing::UiLoop;
using testing::WriteFile;

class DispatchedViewTest : public ::testing::Test {
 protected:
  DispatchedViewTest()
      : uiThread_(std::this_thread::get_id()),
        dispatcher_(std::make_unique<UiDispatcher>(loop_.Waker())),
        model_([this](const std::string& text) {
          EXPECT_EQ(std::this_thread::get_id(), uiThread_);
          messages_.push_back(text);
        }),
        view_(dispatcher_.get(), &model_) {}

  ~DispatchedViewTest() override {
    // As the window closes: stop waiting for this thread, then end the run.
    dispatcher_->Close();
    run_.reset();
  }

  void Build(std::map<std::string, std::string> table, int lines,
             const std::string& resultDir = "Result") {
    rules_ = MakeRules({}, resultDir);
    resolver_ = std::make_unique<FakeResolver>(std::move(table));
    resolver_->SetRecording(false);
    run_ =
        std::make_unique<SortRun>(&view_, resolver_.get(), &rules_, app_.dir());
    run_->SetLineDelay(std::chrono::milliseconds(0));
    std::string list;
    const char* domains[] = {"de.example", "fr.example", "it.example",
                             "nowhere.example"};
    for (int i = 0; i < lines; ++i) {
      list += "u" + std::to_string(i) + "@" + domains[i % 4] + "\n";
    }
    WriteFile(app_.dir() + "list.txt", list);
    run_->SetMailListPath(app_.dir() + "list.txt");
  }

  static std::map<std::string, std::string> Countries() {
    return {{"de.example", "Germany"},
            {"fr.example", "France"},
            {"it.example", "Italy"}};
  }

  // The UI thread's event loop, until `done` holds.
  bool PumpUntil(const std::function<bool()>& done) {
    return loop_.PumpUntil([this] { return dispatcher_->Pump().more; }, done);
  }

  // The checked count the status line shows (part 2), or -1.
  long ShownChecked() const {
    const std::string& text = model_.StatusText(2);
    const size_t at = text.rfind("Checked: ");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + 9));
  }

  const std::thread::id uiThread_;
  UiLoop loop_;
  TempDir app_;
  std::unique_ptr<UiDispatcher> dispatcher_;
  RunViewModel model_;
  DispatchedRunView view_;
  std::vector<std::string> messages_;
  ActiveRules rules_;
  std::unique_ptr<FakeResolver> resolver_;
  std::unique_ptr<SortRun> run_;
};

TEST_F(DispatchedViewTest, FullSpeedRunShowsWhatTheEngineCounted) {
#ifdef _WIN32
  // Each record is an open, an append and a close of its file, which costs
  // Windows (and Wine) many times what it costs Linux.
  constexpr int kLines = 4000;
#else
  constexpr int kLines = 40000;
#endif
  Build(Countries(), kLines);
  ASSERT_TRUE(run_->Start(8, std::nullopt));
  ASSERT_TRUE(PumpUntil([this] { return !run_->ThreadsAlive(); }));
  dispatcher_->Pump();

  EXPECT_EQ(model_.StatusText(0), "Stop");
  EXPECT_EQ(model_.StatusText(1), "0 Thread");
  const std::string lines = std::to_string(kLines);
  EXPECT_EQ(model_.StatusText(2),
            "Loaded: " + lines + ", Cached: 0, Checked: " + lines);
  EXPECT_EQ(model_.StartText(), "Start");
  EXPECT_FALSE(model_.StopEnabled());
  EXPECT_TRUE(messages_.empty());

  // The threads have ended: the engine's own rows may be read now.
  const std::vector<CountryStats> rows = run_->Rows();
  ASSERT_EQ(model_.RowCount(), rows.size());
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(model_.CellText(i, 0), rows[i].name);
    EXPECT_EQ(model_.CellText(i, 1), std::to_string(rows[i].count));
    EXPECT_EQ(model_.CellText(i, 2), "25.0%");
  }
  EXPECT_EQ(model_.CellText(3, 0), "Others");
}

TEST_F(DispatchedViewTest, PauseResumeAndCloseMidRun) {
  constexpr int kWorkers = 16;
  Build(Countries(), 300000);
  ASSERT_TRUE(run_->Start(kWorkers, std::nullopt));
  ASSERT_TRUE(PumpUntil([this] { return ShownChecked() >= 1000; }));

  run_->PauseOrResume();
  EXPECT_EQ(model_.StatusText(0), "paused");
  EXPECT_EQ(model_.StartText(), "Resume");
  // Every worker finishes the line in hand (its view calls need this
  // thread) and stops at the gate.
  ASSERT_TRUE(PumpUntil([this] {
    return testing::SortRunPeer::WorkersAtPauseGate(*run_) == kWorkers;
  }));
  dispatcher_->Pump();
  const long atPause = ShownChecked();

  run_->PauseOrResume();
  EXPECT_EQ(model_.StatusText(0), "running...");
  ASSERT_TRUE(PumpUntil([&] { return ShownChecked() >= atPause + 1000; }));

  // Close with workers waiting for this thread right now.
  ASSERT_TRUE(PumpUntil([this] { return dispatcher_->Waiting() > 0; }));
  dispatcher_->Close();
  run_.reset();
  EXPECT_EQ(dispatcher_->Waiting(), 0u);
}

TEST_F(DispatchedViewTest, CloseWhilePausedEndsEveryThread) {
  Build(Countries(), 100000);
  ASSERT_TRUE(run_->Start(6, std::nullopt));
  ASSERT_TRUE(PumpUntil([this] { return ShownChecked() >= 100; }));
  run_->PauseOrResume();
  ASSERT_TRUE(PumpUntil(
      [this] { return testing::SortRunPeer::WorkersAtPauseGate(*run_) == 6; }));
  dispatcher_->Close();
  run_.reset();
}

TEST_F(DispatchedViewTest, StartWhileTheLastRunWindsDownIsRefused) {
  Build(Countries(), 100);
  resolver_->Hold();
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  ASSERT_TRUE(PumpUntil([this] { return resolver_->Entered() == 2; }));
  run_->Stop();
  EXPECT_FALSE(run_->running());
  // The workers are still inside the line in hand.
  EXPECT_FALSE(run_->Start(2, std::nullopt));
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "Please wait until the previous run has stopped!"}));
  resolver_->ReleaseAll();
  ASSERT_TRUE(PumpUntil([this] { return !run_->ThreadsAlive(); }));
  dispatcher_->Pump();
  EXPECT_EQ(model_.StatusText(0), "Stop");
  EXPECT_EQ(ShownChecked(), 2);

  ASSERT_TRUE(run_->Start(3, std::nullopt));
  ASSERT_TRUE(PumpUntil([this] { return !run_->ThreadsAlive(); }));
  dispatcher_->Pump();
  EXPECT_EQ(ShownChecked(), 100);
}

TEST_F(DispatchedViewTest, AWorkersMessageIsShownOnTheUiThread) {
  // No result directory can be made under a missing folder: every record
  // is lost, and the last worker says so before it ends.
  Build(Countries(), 20, "missing/Result");
  ASSERT_TRUE(run_->Start(3, std::nullopt));
  ASSERT_TRUE(PumpUntil([this] { return !run_->ThreadsAlive(); }));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(
      messages_[0].rfind(
          "20 records could not be written to the result directory!\n", 0),
      0u)
      << messages_[0];
}

}  // namespace
}  // namespace velmora
