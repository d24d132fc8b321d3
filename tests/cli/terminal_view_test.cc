/*
 * Drives the terminal view, alone and under a real sort run, with its streams pointed at scratch
 * files, and compares the bytes that arrive there. Rows, status texts and messages go in through
 * the view's setters and come back through its getters, PrintTable or the message stream. Progress
 * is drawn beside the test's own thread, so those tests poll the file until an expected line
 * appears and stop the progress before judging the final bytes.
 */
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
#include <vector>

#include "cli/drawn_lines.h"
#include "engine/sort_run.h"
#include "rules/rule_tables.h"
#include "support/temp_dir.h"

namespace velmora::cli {
namespace {

// A scratch file standing in for stderr or stdout.
class ScratchFile {
 public:
  // Members are initialised in declaration order: path_ needs dir_, and file_ needs path_. On the
  // way out the destructor's body closes the file before dir_ is destroyed.
  ScratchFile() : path_(dir_.dir() + "stream"), file_(std::fopen(path_.c_str(), "w+b")) {
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path_);
  }
  ~ScratchFile() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  // Reads through a second handle, which leaves the write position of file_ alone but sees only
  // flushed text. No test flushes, so whatever a test expects here must have been flushed by the
  // view.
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

// Tests the condition before the deadline, so one that already holds succeeds at once. One that
// never holds gives false after 60 seconds instead of hanging the test.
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
  // Inserting at 0 again pushes "Others" down to row 1, which is why the texts for row 0 below
  // belong to Germany.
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

// Counters of a run 90% through its list.
RunCounters NinetyPercent(uint32_t checked) {
  // The 90.0% in the expected lines is 90 of 100 bytes read; it stays the same while checked goes
  // from 7 to 8.
  RunCounters counters;
  counters.listBytes = 100;
  counters.bytesRead = 90;
  counters.loaded = 9;
  counters.checked = checked;
  return counters;
}

TEST(TerminalViewTest, ProgressIsRedrawnAroundMessagesAndErasedAtTheEnd) {
  ScratchFile messages;
  TerminalView view(messages.get(), true, [] { return 80; });
  // Atomic because the progress callback reads it while the test thread changes it.
  std::atomic<uint32_t> checked{7};
  view.StartProgress([&] { return NinetyPercent(checked); });
  ASSERT_TRUE(WaitFor([&] {
    return messages.Contents().find(
               "\r90.0% done, -:--:-- left, 7 lines "
               "sorted, 0 lines/s\x1b[K") != std::string::npos;
  }));
  view.ShowMessage("a message");
  // The message must first return to column 0 and erase the progress line, or the rest of a longer
  // line would remain behind its text.
  EXPECT_NE(messages.Contents().find("\r\x1b[Ka message\n"), std::string::npos);
  checked = 8;
  ASSERT_TRUE(WaitFor([&] {
    return messages.Contents().find(
               "a message\n\r90.0% done, -:--:-- left, "
               "8 lines sorted") != std::string::npos;
  }));
  view.StopProgress();
  const std::string contents = messages.Contents();
  // The four bytes are carriage return, escape, "[" and "K": the last thing drawn is an erased
  // line.
  EXPECT_EQ(contents.substr(contents.size() - 4), "\r\x1b[K");
}

TEST(TerminalViewTest, ProgressFollowsTheTerminalsWidthAsItChanges) {
  ScratchFile messages;
  // At 45 columns the 40 characters up to "sorted" fit, but the rate would make it 51. At 12 only
  // the 10 characters of "90.0% done" fit, since the time left would make it 24.
  std::atomic<int> columns{45};
  TerminalView view(messages.get(), true, [&] { return columns.load(); });
  view.StartProgress([] { return NinetyPercent(7); });
  ASSERT_TRUE(WaitFor(
      [&] { return testing::DrawnLines(messages.Contents()).size() >= 2; }));
  columns = 12;
  // Counted after the width changes. A line begun at the old width may still land after this
  // count, so the wait is for two more lines, the second of which was begun at 12 columns.
  const size_t drawnWide = testing::DrawnLines(messages.Contents()).size();
  ASSERT_TRUE(WaitFor([&] {
    return testing::DrawnLines(messages.Contents()).size() >= drawnWide + 2;
  }));
  view.StopProgress();
  const std::vector<std::string> lines =
      testing::DrawnLines(messages.Contents());
  EXPECT_EQ(lines.front(), "90.0% done, -:--:-- left, 7 lines sorted");
  EXPECT_EQ(lines[lines.size() - 2], "90.0% done");
  for (const std::string& line : lines) {
    // A newline, or a line that fills the window, can move the cursor to the next row, where a
    // carriage return no longer reaches the old text.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_LT(line.size(), 45u) << line;
  }
}

TEST(TerminalViewTest, HeldMessagesWaitForTheSummary) {
  ScratchFile messages;
  TerminalView view(messages.get(), false);
  view.ShowMessage("before");
  view.HoldMessages();
  view.ShowMessage("first");
  view.ShowMessage("second\nline");
  EXPECT_EQ(messages.Contents(), "before\n");
  // Taking the messages also ends the holding, so "after" is written directly. A message with a
  // newline in it stays one entry.
  EXPECT_EQ(view.TakeHeldMessages(),
            (std::vector<std::string>{"first", "second\nline"}));
  view.ShowMessage("after");
  EXPECT_EQ(messages.Contents(), "before\nafter\n");
  EXPECT_TRUE(view.TakeHeldMessages().empty());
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
    // An empty country is counted under "Others": one address of three here, hence 33.3%.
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
    // The run holds pointers to the view, resolver and rules, so the inner scope ends it before
    // they go. StopProgress comes before that end because the progress callback refers to the run.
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
