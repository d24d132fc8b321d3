/*
 * Every operation that acts on the dialog is first logged as text, then applied to a map of
 * controls that the getters read. Logging comes before any check, so a call for an absent control
 * or a bad index still appears in the log while the state stays valid. The plain getters leave no
 * trace in it. Answers for questions and file choices are queued by the test beforehand and
 * consumed in order, one per call. CallsStartingWith selects log entries by their leading text, so
 * the wording of an entry is part of what tests depend on.
 */
#include "fake_dialog_host.h"

#include "platform/file_system.h"

namespace velmora::testing {

FakeDialogHost::FakeDialogHost() {
  controls_[kIdTable] = Control("SysListView32");
  controls_[kIdSelectList] =
      Control{kClassButton, kStylePushButton, "Select Mail List File"};
  controls_[kIdThreadCount] = Control(kClassEdit);
  controls_[kIdStartPause] = Control(kClassButton, kStylePushButton, "Start");
  // Built in a local because the Control constructor takes no enabled state and a control starts
  // out enabled.
  Control stop(kClassButton, kStylePushButton, "Stop");
  stop.enabled = false;
  controls_[kIdStop] = stop;
  controls_[kIdLink] = Control("Static", 0, "velmora.example");
  controls_[kIdModeList] = Control(kClassComboBox);
}

// Uses find rather than operator[], which would insert a blank control and make a missing id look
// present. A null result lets each getter fall back to an empty text, zero or -1.
const FakeDialogHost::Control* FakeDialogHost::Find(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : &found->second;
}

void FakeDialogHost::ShowMessageBox(const std::string& text) {
  Record("ShowMessageBox(" + text + ")");
  messages_.push_back(text);
}

// A scripted answer is used up by one question; the fallback is chosen first and stays when the
// queue is empty.
Answer FakeDialogHost::AskQuestion(const std::string& text, bool withCancel) {
  Record("AskQuestion(" + text + (withCancel ? ",YesNoCancel)" : ",YesNo)"));
  questions_.push_back(text);
  Answer answer = withCancel ? Answer::kCancel : Answer::kNo;
  if (!questionAnswers_.empty()) {
    answer = questionAnswers_.front();
    questionAnswers_.pop_front();
  }
  return answer;
}

// Only keeps the result: the controls stay usable afterwards, and a second call replaces the first
// value.
void FakeDialogHost::EndDialog(int result) {
  Record("EndDialog(" + std::to_string(result) + ")");
  endResult_ = result;
}

void FakeDialogHost::SetAppIcon() { Record("SetAppIcon()"); }

std::string FakeDialogHost::WindowTitle() const { return title_; }

void FakeDialogHost::SetWindowTitle(const std::string& text) {
  Record("SetWindowTitle(" + text + ")");
  title_ = text;
}

std::string FakeDialogHost::ItemClassName(int id) const {
  const Control* control = Find(id);
  return control ? control->className : std::string();
}

uint32_t FakeDialogHost::ItemStyle(int id) const {
  const Control* control = Find(id);
  return control ? control->style : 0;
}

std::string FakeDialogHost::GetItemText(int id) const {
  const Control* control = Find(id);
  return control ? control->text : std::string();
}

void FakeDialogHost::SetItemText(int id, const std::string& text) {
  Record("SetItemText(" + std::to_string(id) + "," + text + ")");
  // The count check keeps operator[] from creating a control that the test removed or never added.
  if (controls_.count(id)) controls_[id].text = text;
}

void FakeDialogHost::EnableItem(int id, bool on) {
  Record("EnableItem(" + std::to_string(id) + "," + (on ? "1" : "0") + ")");
  if (controls_.count(id)) controls_[id].enabled = on;
}

void FakeDialogHost::SetItemToolTip(int id, const std::string& text) {
  Record("SetItemToolTip(" + std::to_string(id) + "," + text + ")");
  if (controls_.count(id)) controls_[id].toolTip = text;
}

CheckState FakeDialogHost::GetCheck(int id) const {
  const Control* control = Find(id);
  return control ? control->check : CheckState::kUnchecked;
}

// Yields only checked or unchecked; a test that needs the indeterminate state sets it through
// control().
void FakeDialogHost::SetCheck(int id, bool checked) {
  Record("SetCheck(" + std::to_string(id) + "," + (checked ? "1" : "0") + ")");
  if (controls_.count(id)) {
    controls_[id].check =
        checked ? CheckState::kChecked : CheckState::kUnchecked;
  }
}

void FakeDialogHost::ComboResetContent(int id) {
  Record("ComboResetContent(" + std::to_string(id) + ")");
  if (!controls_.count(id)) return;
  controls_[id].items.clear();
  // The old index would point into a list that no longer exists.
  controls_[id].selection = -1;
}

void FakeDialogHost::ComboAddString(int id, const std::string& text) {
  Record("ComboAddString(" + std::to_string(id) + "," + text + ")");
  if (controls_.count(id)) controls_[id].items.push_back(text);
}

int FakeDialogHost::ComboGetCount(int id) const {
  const Control* control = Find(id);
  return control ? static_cast<int>(control->items.size()) : 0;
}

int FakeDialogHost::ComboGetCurSel(int id) const {
  const Control* control = Find(id);
  return control ? control->selection : -1;
}

// An index outside the list clears the selection instead of being ignored: with three items, 2
// selects the last one, while 3 and -1 both give -1. Fill the items before selecting.
void FakeDialogHost::ComboSetCurSel(int id, int index) {
  Record("ComboSetCurSel(" + std::to_string(id) + "," + std::to_string(index) +
         ")");
  if (!controls_.count(id)) return;
  Control& combo = controls_[id];
  combo.selection =
      index >= 0 && index < static_cast<int>(combo.items.size()) ? index : -1;
}

// The columns live only in the log, as header:width pairs, e.g. "SetUpTable(Name:120,Count:60)".
void FakeDialogHost::SetUpTable(const std::vector<TableColumn>& columns) {
  std::string call = "SetUpTable(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) call += ",";
    call += columns[i].header + ":" + std::to_string(columns[i].width);
  }
  Record(call + ")");
}

void FakeDialogHost::SetTableRowCount(size_t count) {
  Record("SetTableRowCount(" + std::to_string(count) + ")");
  tableRows_ = count;
}

// Logged as the height, then id:width for each pane, with a star on a pane that stretches, e.g.
// "SetUpStatusLine(20;1:100,2:50*)".
void FakeDialogHost::SetUpStatusLine(int barHeight,
                                     const std::vector<StatusPane>& panes) {
  std::string call = "SetUpStatusLine(" + std::to_string(barHeight) + ";";
  for (size_t i = 0; i < panes.size(); ++i) {
    if (i > 0) call += ",";
    call += std::to_string(panes[i].id) + ":" + std::to_string(panes[i].width) +
            (panes[i].stretches ? "*" : "");
  }
  Record(call + ")");
}

void FakeDialogHost::SetStatusText(int part, const std::string& text) {
  Record("SetStatusText(" + std::to_string(part) + "," + text + ")");
  // The status line has parts 0 to 2; text for another part is logged but not stored, which keeps
  // the array access in bounds.
  if (part >= 0 && part < 3) status_[part] = text;
}

std::string FakeDialogHost::statusText(int part) const {
  return part >= 0 && part < 3 ? status_[part] : std::string();
}

void FakeDialogHost::AnswerOpenFile(std::optional<std::string> path) {
  openFileAnswers_.push_back(std::move(path));
}

// The request is kept even when the choice is cancelled. An empty queue and a queued empty
// optional both return false and leave the caller's path untouched, but the latter is consumed, so
// the next call gets the answer behind it.
bool FakeDialogHost::ChooseOpenFile(const OpenFileRequest& request,
                                    std::string* path) {
  Record("ChooseOpenFile()");
  requests_.push_back(request);
  if (openFileAnswers_.empty()) return false;
  const std::optional<std::string> answer = openFileAnswers_.front();
  openFileAnswers_.pop_front();
  if (!answer) return false;
  *path = *answer;
  return true;
}

bool FakeDialogHost::OpenAddress(const std::string& address) {
  Record("OpenAddress(" + address + ")");
  return failing_.count(address) == 0;
}

bool FakeDialogHost::PathExists(const std::string& path) const {
  // The real file system counts too, so files a test writes to disk need no scripting.
  return existing_.count(path) > 0 || platform::PathExists(path);
}

ScreenDpi FakeDialogHost::QueryScreenDpi() const {
  // Queries are counted rather than logged; the counter is mutable because this method is const.
  ++dpiQueries_;
  return dpi_;
}

std::vector<std::string> FakeDialogHost::CallsStartingWith(
    const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls_) {
    // A call shorter than the prefix compares unequal, and an empty prefix matches every call.
    if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
  }
  return matching;
}

}  // namespace velmora::testing
