/*
 * Keeps the state of a run's display in memory and writes messages, a live progress line and the
 * final table to streams. Engine calls change the stored texts under mutex_, which also covers
 * writes of messages and progress, so the two never mix within a line. A ticker thread redraws the
 * progress line until StopProgress ends it; tickerMutex_ guards only its stop flag.
 */
#include "cli/terminal_view.h"

#include <utility>

#include "cli/progress_line.h"
#include "platform/terminal.h"

namespace velmora::cli {

namespace {

constexpr std::chrono::milliseconds kRefreshPeriod{250};
// Back to the start of the line and clear it.
constexpr char kEraseLine[] = "\r\x1b[K";

}  // namespace

// Without a column source, a lambda asks the stream itself, so columns_ can always be called. The
// stream is not closed here and has to outlive the view.
TerminalView::TerminalView(std::FILE* messages, bool showProgress,
                           ColumnSource columns)
    : messages_(messages),
      showProgress_(showProgress),
      columns_(columns ? std::move(columns) : [messages] {
        return platform::TerminalColumns(messages);
      }) {}

// Destroying a std::thread that is still joinable ends the program, so the ticker is joined first.
TerminalView::~TerminalView() { StopProgress(); }

bool TerminalView::ProgressWanted(std::FILE* stream, bool quiet) {
  return !quiet && platform::IsTerminal(stream);
}

void TerminalView::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (holding_) {
    held_.push_back(text);
    return;
  }
  // The message would otherwise be appended to the progress text. The ticker draws the line again
  // at its next turn.
  EraseProgressLocked();
  std::fprintf(messages_, "%s\n", text.c_str());
  std::fflush(messages_);
}

void TerminalView::SetStartText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  startText_ = text;
}

void TerminalView::EnableStop(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopEnabled_ = on;
}

void TerminalView::SetStatusText(int part, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (part >= 0 && part < 3) status_[part] = text;
}

void TerminalView::ClearRows() {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_.clear();
}

void TerminalView::InsertRow(int index, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index equal to the size is allowed and appends: with 3 rows, 3 adds a fourth and 4 is
  // ignored.
  if (index < 0 || static_cast<size_t>(index) > rows_.size()) return;
  rows_.insert(rows_.begin() + index, Row{name, std::string(), std::string()});
}

void TerminalView::SetRowText(int index, int column, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Here the row must exist already, so an index equal to the size is ignored too.
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  Row& row = rows_[static_cast<size_t>(index)];
  if (column == 0) row.name = text;
  if (column == 1) row.count = text;
  if (column == 2) row.percent = text;
}

std::vector<TerminalView::Row> TerminalView::Rows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_;
}

std::string TerminalView::StatusText(int part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return part >= 0 && part < 3 ? status_[part] : std::string();
}

std::string TerminalView::StartText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return startText_;
}

bool TerminalView::StopEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopEnabled_;
}

void TerminalView::PrintTable(std::FILE* out) const {
  // Works on a copy, so a slow output stream does not keep mutex_ from the engine threads. Rows
  // takes that mutex itself; locking it here as well would deadlock.
  const std::vector<Row> rows = Rows();
  std::fputs("Country\tCount\tPercent\n", out);
  for (const Row& row : rows) {
    std::fprintf(out, "%s\t%s\t%s\n", row.name.c_str(), row.count.c_str(),
                 row.percent.c_str());
  }
  std::fflush(out);
}

void TerminalView::HoldMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

std::vector<std::string> TerminalView::TakeHeldMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ending the hold and taking the list under one lock means a message arriving meanwhile is
  // either in the list or printed, never lost.
  holding_ = false;
  return std::exchange(held_, {});
}

void TerminalView::StartProgress(CounterSource source) {
  if (!showProgress_ || ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(tickerMutex_);
    // Clears the flag left by an earlier StopProgress, before the thread exists; otherwise a
    // second ticker would draw once and end.
    tickerStop_ = false;
  }
  ticker_ = std::thread(&TerminalView::TickerMain, this, std::move(source));
}

void TerminalView::StopProgress() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(tickerMutex_);
    tickerStop_ = true;
  }
  tickerWake_.notify_all();
  // Joined without holding mutex_, which the ticker needs to finish its drawing. The line is
  // erased only afterwards, when no redraw can bring it back.
  ticker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  EraseProgressLocked();
}

void TerminalView::TickerMain(CounterSource source) {
  ProgressMeter meter;
  for (;;) {
    // Counters are read before the view's mutex is taken: the source takes
    // engine locks, under which engine threads call this view.
    meter.Add(ProgressMeter::Clock::now(), source());
    // The width is asked anew each time: the user may resize the window.
    const std::string line = ProgressLine(meter.Figures(), columns_());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Writes over the old line and then clears what is left to its right, so a shorter text
      // leaves no remains of a longer one.
      std::fprintf(messages_, "\r%s\x1b[K", line.c_str());
      std::fflush(messages_);
      progressShown_ = true;
    }
    std::unique_lock<std::mutex> lock(tickerMutex_);
    // Returns true as soon as a stop is asked for, even one set before the wait began, and false
    // after the full period, which leads to the next redraw.
    if (tickerWake_.wait_for(lock, kRefreshPeriod,
                             [this] { return tickerStop_; })) {
      return;
    }
  }
}

// The caller must hold mutex_. With no line shown it writes nothing, so a stream without progress
// gets no escape codes.
void TerminalView::EraseProgressLocked() {
  if (!progressShown_) return;
  std::fputs(kEraseLine, messages_);
  std::fflush(messages_);
  progressShown_ = false;
}

}  // namespace velmora::cli
