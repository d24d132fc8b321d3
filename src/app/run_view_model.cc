/*
 * Holds the current texts and button state of a run and flags a group when a call alters it.
 * TakeChanges hands the flags over, and the caller then reads the present values through the
 * getters, so many updates between two calls cost one refresh. Out-of-range indexes are ignored by
 * the setters and read as empty text.
 */
#include "app/run_view_model.h"

#include <utility>

namespace velmora {

namespace {

// Static, so the reference that CellText and StatusText return stays valid after the call.
const std::string& Empty() {
  static const std::string empty;
  return empty;
}

}  // namespace

RunViewModel::RunViewModel(MessageSink showMessage)
    : showMessage_(std::move(showMessage)) {}

void RunViewModel::ShowMessage(const std::string& text) {
  if (showMessage_) showMessage_(text);
}

void RunViewModel::SetStartText(const std::string& text) {
  if (startText_ == text) return;
  startText_ = text;
  changes_.startText = true;
}

void RunViewModel::EnableStop(bool on) {
  if (stopEnabled_ == on) return;
  stopEnabled_ = on;
  changes_.stopEnabled = true;
}

void RunViewModel::SetStatusText(int part, const std::string& text) {
  if (part < 0 || part >= 3) return;
  const size_t i = static_cast<size_t>(part);
  if (status_[i] == text) return;
  status_[i] = text;
  changes_.status[i] = true;
}

void RunViewModel::ClearRows() {
  if (rows_.empty()) return;
  rows_.clear();
  changes_.rows = true;
}

void RunViewModel::InsertRow(int index, const std::string& name) {
  // An index equal to the row count appends: with two rows, 2 is accepted and 3 is ignored.
  if (index < 0 || static_cast<size_t>(index) > rows_.size()) return;
  rows_.insert(rows_.begin() + index, Row{name, std::string(), std::string()});
  changes_.rows = true;
}

void RunViewModel::SetRowText(int index, int column, const std::string& text) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  if (column < 0 || column >= 3) return;
  rows_[static_cast<size_t>(index)][static_cast<size_t>(column)] = text;
  changes_.rows = true;
}

const std::string& RunViewModel::CellText(size_t row, int column) const {
  if (row >= rows_.size() || column < 0 || column >= 3) return Empty();
  return rows_[row][static_cast<size_t>(column)];
}

const std::string& RunViewModel::StatusText(int part) const {
  if (part < 0 || part >= 3) return Empty();
  return status_[static_cast<size_t>(part)];
}

// The flags are cleared as they are copied, so the caller must act on every one it receives.
RunViewModel::Changes RunViewModel::TakeChanges() {
  Changes taken = changes_;
  changes_ = Changes();
  return taken;
}

}  // namespace velmora
