// DialogHost: the window operations that the main dialog's logic needs, in
// the terms of a Windows dialog (controls by id, class names, combo box
// indices). The wxWidgets dialog implements it on its controls; tests
// implement it with a recording fake, so the start-up and close sequences,
// the mode list and the settings run without a display.
//
// Every operation is called on the UI thread.

#ifndef VELMORA_APP_DIALOG_HOST_H_
#define VELMORA_APP_DIALOG_HOST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// Control ids of the dialog, also the window ids of its controls.
constexpr int kIdTable = 1000;
constexpr int kIdSelectList = 1001;
constexpr int kIdThreadCount = 1002;
constexpr int kIdStartPause = 1003;
constexpr int kIdStop = 1004;
constexpr int kIdLink = 1005;
constexpr int kIdModeList = 1008;

// Dialog results.
constexpr int kDialogEndedEarly = 0;
constexpr int kDialogCancel = 2;

// Window class names as the logic compares them (letter case counts).
constexpr char kClassEdit[] = "Edit";
constexpr char kClassButton[] = "Button";
constexpr char kClassComboBox[] = "ComboBox";

// Low style bits of a "Button": the check box, three-state and automatic
// kinds have one of these set, push buttons none.
constexpr uint32_t kButtonCheckStyles = 0x1 | 0x2 | 0x8;
// Style words a host reports for its kinds of button.
constexpr uint32_t kStylePushButton = 0x0;
constexpr uint32_t kStyleAutoCheckBox = 0x3;
constexpr uint32_t kStyleAuto3State = 0x6;
constexpr uint32_t kStyleAutoRadioButton = 0x9;

// Check states of a button.
enum class CheckState { kUnchecked, kChecked, kIndeterminate };

// The button a question box was closed with (kCancel also for the close
// box or Escape).
enum class Answer { kYes, kNo, kCancel };

// Screen resolution in dots per inch.
struct ScreenDpi {
  int x = 96;
  int y = 96;
};

// One column of the table, its width already scaled to the screen.
struct TableColumn {
  std::string header;
  int width = 0;
};

// One pane of the status line, its width already scaled to the screen.
struct StatusPane {
  int id = 0;
  int width = 0;
  bool stretches = false;
};

// The open-file dialog's settings.
struct OpenFileRequest {
  // The dialog's caption, and the folder it opens in (empty for the
  // system's choice).
  std::string title;
  std::string initialDirectory;
  std::string filterName;        // "Text File(*.txt)"
  std::string filterPattern;     // "*.txt"
  std::string defaultExtension;  // "txt"
  bool pathMustExist = true;
  bool fileMustExist = true;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  // A modal message box owned by the window: OK button, warning icon, the
  // application name as caption.
  virtual void ShowMessageBox(const std::string& text) = 0;
  // A modal question box owned by the window: Yes and No buttons, and
  // Cancel when `withCancel`; question icon, the application name as
  // caption. Without Cancel, closing the box answers No.
  virtual Answer AskQuestion(const std::string& text, bool withCancel) = 0;
  // Ends the modal run of the dialog with `result`.
  virtual void EndDialog(int result) = 0;
  // The window's big and small icon: the application's own.
  virtual void SetAppIcon() = 0;

  virtual std::string WindowTitle() const = 0;
  virtual void SetWindowTitle(const std::string& text) = 0;

  // Child controls. ItemClassName is empty when there is no live control
  // with `id`; the other item operations do nothing (or give 0, empty) then.
  virtual std::string ItemClassName(int id) const = 0;
  virtual uint32_t ItemStyle(int id) const = 0;
  virtual std::string GetItemText(int id) const = 0;
  virtual void SetItemText(int id, const std::string& text) = 0;
  virtual void EnableItem(int id, bool on) = 0;
  // The tip shown while the pointer rests on control `id`.
  virtual void SetItemToolTip(int id, const std::string& text) = 0;
  virtual CheckState GetCheck(int id) const = 0;
  virtual void SetCheck(int id, bool checked) = 0;

  // The drop-down list `id`: -1 for no selection.
  virtual void ComboResetContent(int id) = 0;
  virtual void ComboAddString(int id, const std::string& text) = 0;
  virtual int ComboGetCount(int id) const = 0;
  virtual int ComboGetCurSel(int id) const = 0;
  virtual void ComboSetCurSel(int id, int index) = 0;

  // The table: report view with full-row selection and grid lines, these
  // columns. Its rows are drawn from the run's view model; the host is told
  // how many there are and when they changed.
  virtual void SetUpTable(const std::vector<TableColumn>& columns) = 0;
  virtual void SetTableRowCount(size_t count) = 0;
  // The status line: the window grows by `barHeight` pixels at its bottom
  // and the line, that high, takes the new space.
  virtual void SetUpStatusLine(int barHeight,
                               const std::vector<StatusPane>& panes) = 0;
  virtual void SetStatusText(int part, const std::string& text) = 0;

  // The open-file dialog: true with the chosen full path, false when the
  // user cancelled or the dialog failed.
  virtual bool ChooseOpenFile(const OpenFileRequest& request,
                              std::string* path) = 0;
  // Opens a web or mailto: address with the system's default handler.
  virtual bool OpenAddress(const std::string& address) = 0;
  // Whether anything exists at `path`.
  virtual bool PathExists(const std::string& path) const = 0;
  // The screen's resolution, as the system reports it now.
  virtual ScreenDpi QueryScreenDpi() const = 0;
};

}  // namespace velmora

#endif  // VELMORA_APP_DIALOG_HOST_H_
