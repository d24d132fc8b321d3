// TerminalView: the RunView of the command line. It keeps what the window
// would show (the per-country table as texts, the status line, the button
// states), writes messages as lines to its message stream (stderr), can
// keep a live progress line there, and prints the final table.
//
// Every call is applied at once on the calling thread under the view's own
// mutex, which is never held while anything else is waited for, so engine
// threads holding statsLock or workersLock never wait on it for long.
//
// While a run is watched, the engine's messages (what went wrong, shown at
// the run's end) are held rather than printed, so that the command's
// summary can put them after the run's totals.
//
// Wiring for a sort:
//   TerminalView view(stderr, TerminalView::ProgressWanted(stderr, quiet));
//   SortRun run(&view, &resolver, &rules, appDirectory);
//   view.HoldMessages();
//   ... run.Start(threads, modeId); a refusal's message is held too ...
//   view.StartProgress([&run] { return run.Counters(); });
//   run.WaitUntilFinished();
//   view.StopProgress();
//   view.PrintTable(stdout);
//   ... the summary, then view.TakeHeldMessages() ...

#ifndef VELMORA_CLI_TERMINAL_VIEW_H_
#define VELMORA_CLI_TERMINAL_VIEW_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_counters.h"
#include "engine/run_view.h"

namespace velmora::cli {

class TerminalView : public RunView {
 public:
  // One row of the table as shown: the country and the texts of the count
  // and percent columns.
  struct Row {
    std::string name;
    std::string count;
    std::string percent;
  };

  using CounterSource = std::function<RunCounters()>;
  using ColumnSource = std::function<int()>;

  // Messages and the progress line go to `messages`; progress only when
  // `showProgress`, as wide as `columns` says the terminal is now (by
  // default, asked of the terminal at each redraw).
  TerminalView(std::FILE* messages, bool showProgress,
               ColumnSource columns = nullptr);
  ~TerminalView() override;

  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Whether a progress line belongs on `stream`: it is a terminal and the
  // user did not ask for quiet.
  static bool ProgressWanted(std::FILE* stream, bool quiet);

  // RunView.
  void ShowMessage(const std::string& text) override;
  void SetStartText(const std::string& text) override;
  void EnableStop(bool on) override;
  void SetStatusText(int part, const std::string& text) override;
  void ClearRows() override;
  void InsertRow(int index, const std::string& name) override;
  void SetRowText(int index, int column, const std::string& text) override;

  // What the view shows now.
  std::vector<Row> Rows() const;
  std::string StatusText(int part) const;
  std::string StartText() const;
  bool StopEnabled() const;

  // Writes "Country\tCount\tPercent", then one line per row with its name,
  // count and percent as shown.
  void PrintTable(std::FILE* out) const;

  // From now on, messages are kept for TakeHeldMessages instead of being
  // printed.
  void HoldMessages();
  // The messages held, in the order they came; holding ends.
  std::vector<std::string> TakeHeldMessages();

  // Starts refreshing the progress line a few times a second from
  // `source` (when progress is on); StopProgress ends that and erases the
  // line. The source is called with no view lock held.
  void StartProgress(CounterSource source);
  void StopProgress();

 private:
  void TickerMain(CounterSource source);
  void EraseProgressLocked();

  std::FILE* const messages_;
  const bool showProgress_;
  const ColumnSource columns_;

  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  std::string status_[3];
  std::string startText_ = "Start";
  bool stopEnabled_ = false;
  bool progressShown_ = false;
  bool holding_ = false;
  std::vector<std::string> held_;

  std::mutex tickerMutex_;
  std::condition_variable tickerWake_;
  bool tickerStop_ = false;
  std::thread ticker_;
};

}  // namespace velmora::cli

#endif  // VELMORA_CLI_TERMINAL_VIEW_H_
