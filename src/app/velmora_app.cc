#include "app/velmora_app.h"

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>  // after msgdlg.h, which it builds on

#include <clocale>

#include "app/velmora_dlg.h"
#ifdef VELMORA_TEST_HOOKS
#include "app/ui_dump.h"
#endif
#include "platform/app_directory.h"
#include "platform/sockets.h"

wxIMPLEMENT_APP(CVelmoraApp);

namespace {

constexpr char kSocketsFailed[] = "Windows sockets initialization failed.";

}  // namespace

bool CVelmoraApp::OnInit() {
  if (!wxApp::OnInit()) return false;
  // The toolkit takes the user's locale; numbers in texts (percentages)
  // stay in the C form, with a dot.
  std::setlocale(LC_NUMERIC, "C");
  if (!velmora::platform::StartSockets()) {
    wxGenericMessageDialog(nullptr, kSocketsFailed,
                           wxString::FromUTF8(velmora::GetAppName()),
                           wxOK | wxICON_WARNING)
        .ShowModal();
    return false;
  }
  return true;
}

int CVelmoraApp::OnRun() {
  CVelmoraDlg dialog;
#ifdef VELMORA_TEST_HOOKS
  // The window the tests drive answers their requests for a dump of it.
  velmora::UiDumpHook dumpHook(&dialog);
#endif
  const int result = dialog.DoModal();
  return result == velmora::kDialogEndedEarly ? 1 : 0;
}
