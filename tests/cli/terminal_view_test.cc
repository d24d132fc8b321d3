#include "cli/terminal_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/sort_run.h"
#include "rules/rule_tables.h"
#include "support/temp_dir.h"

namespace velmora::cli {
namespace {

// A scratch file standing in for stderr or stdout.
class ScratchFile {
 public:
  ScratchFile() : path_(dir_.dir() + "stream"), file_(std::fopen(path_.c_str(), "w+b")) {
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path_);
  }
  ~ScratchFile() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }

 private:
  testing::TempDir dir_;
  std::string path_;
  std::FILE* file_;
};

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TerminalViewTest, KeepsTheTableAndStatusAsTheWindowWould) {
  ScratchFile messages;
  TerminalView view(messages.get(), false);
  view.InsertRow(0, "Others");
  view.InsertRow(0, "Germany");
  view.SetRowText(0, 1, "2");
  view.SetRowText(0, 2, "66.7%");
  view.SetRowText(1, 1, "1");
  view.SetRowText(1, 2, "33.3%");
  view.SetRowText(5, 1, "ignored");  // no such row
  view.InsertRow(9, "ignored");
  view.SetStatusText(0, "Stop");
  view.SetStatusText(1, "0 Thread");
  view.SetStatusText(2, "Loaded: 3, Cached: 0, Checked: 3");
  view.SetStartText("Start");
  view.EnableStop(false);

  ASSERT_EQ(view.Rows().size(), 2u);
  EXPECT_EQ(view.Rows()[1].name, "Others");
  EXPECT_EQ(view.StatusText(0), "Stop");
  EXPECT_EQ(view.StatusText(2), "Loaded: 3, Cached: 0, Checked: 3");
  EXPECT_EQ(view.StartText(), "Start");
  EXPECT_FALSE(view.StopEnabled());

  ScratchFile out;
  view.PrintTable(out.get());
  EXPECT_EQ(out.Contents(),
            "Country\tCount\tPercent\n"
            "Germany\t2\t66.7%\n"
            "Others\t1\t33.3%\n");

  view.ClearRows();
  EXPECT_TRUE(view.Rows().empty());
  view.ShowMessage("Thread count must be more than 0!");
  EXPECT_EQ(messages.Contents(), "Thread count must be more than 0!\n");
}

TEST(TerminalViewTest, ProgressLineTexts) {
  RunCounters counters;
  counters.loaded = 1200;
  counters.queued = 200;
  counters.checked = 1000;
  EXPECT_EQ(TerminalView::ProgressLine(counters, std::chrono::seconds(4)),
            "Loaded: 1200, Queued: 200, Checked: 1000, 250 lines/s, "
            "elapsed 0:00:04");
  EXPECT_EQ(TerminalView::ProgressLine(counters, std::chrono::seconds(3723)),
            "Loaded: 1200, Queued: 200, Checked: 1000, 0 lines/s, "
            "elapsed 1:02:03");
  EXPECT_EQ(TerminalView::ProgressLine(RunCounters(), std::chrono::seconds(0)),
            "Loaded: 0, Queued: 0, Checked: 0, 0 lines/s, elapsed 0:00:00");
}

TEST(TerminalViewTest, ProgressIsRedrawnAroundMessagesAndErasedAtTheEnd) {
  ScratchFile messages;
  TerminalView view(messages.get(), true);
  std::atomic<uint32_t> checked{7};
  view.StartProgress([&] {
    RunCounters counters;
    counters.loaded = 9;
    counters.checked = checked;
    return counters;
  });
  ASSERT_TRUE(WaitFor([&] {
    return messages.Contents().find("\rLoaded: 9, Queued: 0, Checked: 7,") !=
           std::string::npos;
  }));
  view.ShowMessage("a message");
  EXPECT_NE(messages.Contents().find("\r\x1b[Ka message\n"), std::string::npos);
  checked = 8;
  ASSERT_TRUE(WaitFor([&] {
    return messages.Contents().find(
               "a message\n\rLoaded: 9, Queued: 0, Checked: 8,") !=
           std::string::npos;
  }));
  view.StopProgress();
  const std::string contents = messages.Contents();
  EXPECT_EQ(contents.substr(contents.size() - 4), "\r\x1b[K");
}

TEST(TerminalViewTest, NoProgressWhenNotWanted) {
  ScratchFile messages;
  TerminalView view(messages.get(), false);
  int calls = 0;
  view.StartProgress([&] {
    ++calls;
    return RunCounters();
  });
  view.StopProgress();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(messages.Contents(), "");
  EXPECT_FALSE(TerminalView::ProgressWanted(messages.get(), false));
}

class TableResolver : public DomainResolver {
 public:
  using DomainResolver::ResolveCountry;
  std::string ResolveCountry(const std::string& domain, int32_t,
                             ResolveNotes*) const override {
    return domain == "de.example" ? "Germany" : "";
  }
};

TEST(TerminalViewTest, PrintsTheTableOfAFinishedSort) {
  testing::TempDir temp;
  const std::string app = temp.dir();
  {
    std::ofstream list(app + "list.txt");
    list << "a@de.example\nb@nowhere.example\nc@de.example\n";
  }
  ActiveRules rules;
  rules.pack.defaults.result_dir = "Result";
  TableResolver resolver;
  ScratchFile messages;
  TerminalView view(messages.get(), false);
  {
    SortRun run(&view, &resolver, &rules, app);
    run.SetLineDelay(std::chrono::milliseconds(0));
    run.SetMailListPath(app + "list.txt");
    ASSERT_TRUE(run.Start(3, std::nullopt));
    view.StartProgress([&run] { return run.Counters(); });
    run.WaitUntilFinished();
    view.StopProgress();
  }
  ScratchFile out;
  view.PrintTable(out.get());
  EXPECT_EQ(out.Contents(),
            "Country\tCount\tPercent\n"
            "Germany\t2\t66.7%\n"
            "Others\t1\t33.3%\n");
  EXPECT_EQ(view.StatusText(0), "Stop");
  EXPECT_EQ(messages.Contents(), "");
}

}  // namespace
}  // namespace velmora::cli
