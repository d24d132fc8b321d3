// RunViewModel: what the window shows of a run, kept as plain texts on the
// UI thread. It is the RunView that the dispatched calls finally reach: each
// call changes the model at once and marks what changed, and the window
// copies the changes to its controls a few times a second (TakeChanges), so
// a run that counts tens of thousands of lines a second costs the controls
// no more than that. The table control draws its rows straight from here.
//
// UI thread only; it takes no lock.

#ifndef VELMORA_APP_RUN_VIEW_MODEL_H_
#define VELMORA_APP_RUN_VIEW_MODEL_H_

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/run_view.h"

namespace velmora {

class RunViewModel : public RunView {
 public:
  // Messages are not kept: they go to `showMessage` as they come.
  using MessageSink = std::function<void(const std::string&)>;

  // What changed since the last TakeChanges.
  struct Changes {
    bool rows = false;
    std::array<bool, 3> status{};
    bool startText = false;
    bool stopEnabled = false;

    bool any() const {
      return rows || status[0] || status[1] || status[2] || startText ||
             stopEnabled;
    }
  };

  explicit RunViewModel(MessageSink showMessage);

  // RunView.
  void ShowMessage(const std::string& text) override;
  void SetStartText(const std::string& text) override;
  void EnableStop(bool on) override;
  void SetStatusText(int part, const std::string& text) override;
  void ClearRows() override;
  void InsertRow(int index, const std::string& name) override;
  void SetRowText(int index, int column, const std::string& text) override;

  size_t RowCount() const { return rows_.size(); }
  // Column 0 country, 1 count, 2 percent; empty outside the table.
  const std::string& CellText(size_t row, int column) const;
  const std::string& StatusText(int part) const;
  const std::string& StartText() const { return startText_; }
  bool StopEnabled() const { return stopEnabled_; }

  Changes TakeChanges();

 private:
  using Row = std::array<std::string, 3>;

  MessageSink showMessage_;
  std::vector<Row> rows_;
  std::array<std::string, 3> status_;
  std::string startText_ = "Start";
  bool stopEnabled_ = false;
  Changes changes_;
};

}  // namespace velmora

#endif  // VELMORA_APP_RUN_VIEW_MODEL_H_
