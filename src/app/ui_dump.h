// The window's test hook, built only into Velmora-test-hooks, the window
// that the tests drive under a virtual X server (never into Velmora, the
// window users run). On a test's request (platform/dump_request.h) it
// writes a text dump of what the main window shows: the title, each
// control's text, state and place on the screen, the table's rows as the
// list draws them and the status line's panes. It does nothing unless the
// environment variable VELMORA_UI_DUMP names the dump's file.

#ifndef VELMORA_APP_UI_DUMP_H_
#define VELMORA_APP_UI_DUMP_H_

#include <wx/timer.h>

#include <memory>
#include <string>

#include "platform/dump_request.h"

class wxDialog;

namespace velmora {

// Answers the dump requests for `dialog` while it lives; `dialog` must
// outlive it.
class UiDumpHook : public wxTimer {
 public:
  explicit UiDumpHook(wxDialog* dialog);
  ~UiDumpHook() override;

  UiDumpHook(const UiDumpHook&) = delete;
  UiDumpHook& operator=(const UiDumpHook&) = delete;

  // Polled by the timer: writes the dump when a request came.
  void Notify() override;

 private:
  wxDialog* const dialog_;
  std::string path_;
  std::unique_ptr<platform::DumpRequests> requests_;
  unsigned sequence_ = 0;  // of the dumps written, so a test sees a new one
};

}  // namespace velmora

#endif  // VELMORA_APP_UI_DUMP_H_
