// A DialogHost without a window: it keeps the controls of the main dialog as
// plain state (texts, selections, check states) and records every
// operation in order as text, e.g. "SetStatusText(0,Ready)". Open-file
// answers and address openings are scripted by the test.

#ifndef VELMORA_TESTS_APP_FAKE_DIALOG_HOST_H_
#define VELMORA_TESTS_APP_FAKE_DIALOG_HOST_H_

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_host.h"

namespace velmora::testing {

class FakeDialogHost : public DialogHost {
 public:
  struct Control {
    Control() = default;
    explicit Control(std::string classNameIn, uint32_t styleIn = 0,
                     std::string textIn = std::string())
        : className(std::move(classNameIn)),
          style(styleIn),
          text(std::move(textIn)) {}

    std::string className;
    uint32_t style = 0;
    std::string text;
    std::string toolTip;
    bool enabled = true;
    CheckState check = CheckState::kUnchecked;
    std::vector<std::string> items;  // combo boxes
    int selection = -1;
  };

  // The controls of the main dialog as the dialog template creates them.
  FakeDialogHost();

  // DialogHost.
  void ShowMessageBox(const std::string& text) override;
  Answer AskQuestion(const std::string& text, bool withCancel) override;
  void EndDialog(int result) override;
  void SetAppIcon() override;
  std::string WindowTitle() const override;
  void SetWindowTitle(const std::string& text) override;
  std::string ItemClassName(int id) const override;
  uint32_t ItemStyle(int id) const override;
  std::string GetItemText(int id) const override;
  void SetItemText(int id, const std::string& text) override;
  void EnableItem(int id, bool on) override;
  void SetItemToolTip(int id, const std::string& text) override;
  CheckState GetCheck(int id) const override;
  void SetCheck(int id, bool checked) override;
  void ComboResetContent(int id) override;
  void ComboAddString(int id, const std::string& text) override;
  int ComboGetCount(int id) const override;
  int ComboGetCurSel(int id) const override;
  void ComboSetCurSel(int id, int index) override;
  void SetUpTable(const std::vector<TableColumn>& columns) override;
  void SetTableRowCount(size_t count) override;
  void SetUpStatusLine(int barHeight,
                       const std::vector<StatusPane>& panes) override;
  void SetStatusText(int part, const std::string& text) override;
  bool ChooseOpenFile(const OpenFileRequest& request,
                      std::string* path) override;
  bool OpenAddress(const std::string& address) override;
  bool PathExists(const std::string& path) const override;
  ScreenDpi QueryScreenDpi() const override;

  // Scripting.
  Control& control(int id) { return controls_[id]; }
  void RemoveControl(int id) { controls_.erase(id); }
  void SetTitle(const std::string& title) { title_ = title; }
  // The next ChooseOpenFile answers `path`, or cancels when nothing.
  void AnswerOpenFile(std::optional<std::string> path);
  // The next AskQuestion answers `answer`; unscripted questions answer
  // Cancel (No without a Cancel button), changing nothing.
  void AnswerQuestion(Answer answer) { questionAnswers_.push_back(answer); }
  // PathExists answers true for `path` whether or not the file system has
  // it: for paths a test cannot make on every system (Windows takes no
  // path of more than 259 characters from a program not made for long
  // paths).
  void AddExistingPath(const std::string& path) { existing_.insert(path); }
  // OpenAddress fails for these addresses.
  void FailAddress(const std::string& address) { failing_.insert(address); }
  void SetDpi(ScreenDpi dpi) { dpi_ = dpi; }

  // What happened.
  const std::vector<std::string>& calls() const { return calls_; }
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  void ClearCalls() { calls_.clear(); }
  const std::vector<std::string>& messages() const { return messages_; }
  const std::vector<std::string>& questions() const { return questions_; }
  std::optional<int> endResult() const { return endResult_; }
  const std::vector<OpenFileRequest>& openFileRequests() const {
    return requests_;
  }
  std::string statusText(int part) const;
  size_t tableRowCount() const { return tableRows_; }
  int dpiQueries() const { return dpiQueries_; }

 private:
  void Record(const std::string& call) { calls_.push_back(call); }
  const Control* Find(int id) const;

  std::map<int, Control> controls_;
  std::string title_ = "Velmora #Ver#";
  std::vector<std::string> calls_;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  std::deque<Answer> questionAnswers_;
  std::optional<int> endResult_;
  std::deque<std::optional<std::string>> openFileAnswers_;
  std::vector<OpenFileRequest> requests_;
  std::set<std::string> failing_;
  std::set<std::string> existing_;
  std::string status_[3];
  size_t tableRows_ = 0;
  ScreenDpi dpi_;
  mutable int dpiQueries_ = 0;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_APP_FAKE_DIALOG_HOST_H_
