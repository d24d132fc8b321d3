// CVelmoraDlg: the main window, a modal wxDialog laid out as dialog template
// 102 (positions and sizes in dialog units). It is the DialogHost of the
// dialog's logic: it forwards its events to DialogLogic and carries out the
// window operations the logic asks for. The table is a virtual list that
// draws its rows from the run's view model.
//
// The run's worker threads never touch a control: their view calls are
// queued on the UiDispatcher, which wakes this window with a thread event;
// the handler pumps the calls into the model on the UI thread (a pump that
// runs out of its time slice goes on from a short timer, after the window's
// own events), and a timer copies the model onto the controls ten times a
// second.

#ifndef VELMORA_APP_VELMORA_DLG_H_
#define VELMORA_APP_VELMORA_DLG_H_

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialog_host.h"
#include "app/dialog_logic.h"
#include "app/ui_dispatcher.h"

class wxStatusBar;
class wxHyperlinkEvent;
class wxChoice;

class CVelmoraDlg : public wxDialog, public velmora::DialogHost {
 public:
  CVelmoraDlg();
  ~CVelmoraDlg() override;

  // Runs the start-up sequence and, unless it ended the dialog, the dialog
  // itself. Returns the dialog's result.
  int DoModal();

  // DialogHost.
  void ShowMessageBox(const std::string& text) override;
  velmora::Answer AskQuestion(const std::string& text,
                              bool withCancel) override;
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
  velmora::CheckState GetCheck(int id) const override;
  void SetCheck(int id, bool checked) override;
  void ComboResetContent(int id) override;
  void ComboAddString(int id, const std::string& text) override;
  int ComboGetCount(int id) const override;
  int ComboGetCurSel(int id) const override;
  void ComboSetCurSel(int id, int index) override;
  void SetUpTable(const std::vector<velmora::TableColumn>& columns) override;
  void SetTableRowCount(size_t count) override;
  void SetUpStatusLine(int barHeight,
                       const std::vector<velmora::StatusPane>& panes) override;
  void SetStatusText(int part, const std::string& text) override;
  bool ChooseOpenFile(const velmora::OpenFileRequest& request,
                      std::string* path) override;
  bool OpenAddress(const std::string& address) override;
  bool PathExists(const std::string& path) const override;
  velmora::ScreenDpi QueryScreenDpi() const override;

 private:
  class Table;

  void CreateControls();
  wxWindow* Item(int id) const;
  wxChoice* Combo(int id) const;

  void OnButton(wxCommandEvent& event);
  void OnLink(wxHyperlinkEvent& event);
  void OnCloseWindow(wxCloseEvent& event);
  void OnThreadCountChar(wxKeyEvent& event);
  void ServeCalls();
  void OnWake(wxThreadEvent& event);
  void OnContinue(wxTimerEvent& event);
  void OnRefresh(wxTimerEvent& event);

  velmora::UiDispatcher dispatcher_;
  std::unique_ptr<velmora::DialogLogic> logic_;
  Table* table_ = nullptr;
  wxStatusBar* statusLine_ = nullptr;
  wxTimer refreshTimer_;
  wxTimer continueTimer_;
  int earlyResult_ = velmora::kDialogEndedEarly;
};

#endif  // VELMORA_APP_VELMORA_DLG_H_
