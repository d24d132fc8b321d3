#include "cli/terminal_view.h"

#include <cinttypes>
#include <utility>

#include "platform/terminal.h"

namespace velmora::cli {

namespace {

constexpr std::chrono::milliseconds kRefreshPeriod{250};
// Back to the start of the line and clear it.
constexpr char kEraseLine[] = "\r\x1b[K";

}  // namespace

TerminalView::TerminalView(std::FILE* messages, bool showProgress)
    : messages_(messages), showProgress_(showProgress) {}

TerminalView::~TerminalView() { StopProgress(); }

bool TerminalView::ProgressWanted(std::FILE* stream, bool quiet) {
  return !quiet && platform::IsTerminal(stream);
}

void TerminalView::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  if (index < 0 || static_cast<size_t>(index) > rows_.size()) return;
  rows_.insert(rows_.begin() + index, Row{name, std::string(), std::string()});
}

void TerminalView::SetRowText(int index, int column, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  const std::vector<Row> rows = Rows();
  std::fputs("Country\tCount\tPercent\n", out);
  for (const Row& row : rows) {
    std::fprintf(out, "%s\t%s\t%s\n", row.name.c_str(), row.count.c_str(),
                 row.percent.c_str());
  }
  std::fflush(out);
}

std::string TerminalView::ProgressLine(
    const RunCounters& counters, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? counters.checked / seconds : 0.0;
  const int64_t whole = static_cast<int64_t>(seconds);
  char text[160];
  std::snprintf(text, sizeof text,
                "Loaded: %u, Queued: %zu, Checked: %u, %.0f lines/s, "
                "elapsed %" PRId64 ":%02d:%02d",
                counters.loaded, counters.queued, counters.checked, rate,
                whole / 3600, static_cast<int>(whole / 60 % 60),
                static_cast<int>(whole % 60));
  return text;
}

void TerminalView::StartProgress(CounterSource source) {
  if (!showProgress_ || ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(tickerMutex_);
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
  ticker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  EraseProgressLocked();
}

void TerminalView::TickerMain(CounterSource source) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // Counters are read before the view's mutex is taken: the source takes
    // engine locks, under which engine threads call this view.
    const std::string line =
        ProgressLine(source(), std::chrono::steady_clock::now() - started);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::fprintf(messages_, "\r%s\x1b[K", line.c_str());
      std::fflush(messages_);
      progressShown_ = true;
    }
    std::unique_lock<std::mutex> lock(tickerMutex_);
    if (tickerWake_.wait_for(lock, kRefreshPeriod,
                             [this] { return tickerStop_; })) {
      return;
    }
  }
}

void TerminalView::EraseProgressLocked() {
  if (!progressShown_) return;
  std::fputs(kEraseLine, messages_);
  std::fflush(messages_);
  progressShown_ = false;
}

}  // namespace velmora::cli
