// CVelmoraApp: the application object. It prepares the process, runs the
// main dialog modally and ends the program when the dialog ends; there is
// no other window and no main loop of its own.

#ifndef VELMORA_APP_VELMORA_APP_H_
#define VELMORA_APP_VELMORA_APP_H_

#include <wx/app.h>

class CVelmoraApp : public wxApp {
 public:
  // The process's start-up; false (with a message) when sockets cannot
  // start, and the program ends without a window.
  bool OnInit() override;
  // Runs the dialog. The exit status is 0 after the dialog was closed and
  // 1 when its start-up ended it early.
  int OnRun() override;
};

wxDECLARE_APP(CVelmoraApp);

#endif  // VELMORA_APP_VELMORA_APP_H_
