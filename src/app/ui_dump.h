// A text dump of what the main window shows, for the tests that drive the
// real window under a virtual X server: the title, each control's text,
// state and place on the screen, the table's rows as the list draws them
// and the status line's panes. The window writes it on a test's request
// (platform/dump_request.h) when the environment variable VELMORA_UI_DUMP
// names the file; otherwise nothing of this runs.

#ifndef VELMORA_APP_UI_DUMP_H_
#define VELMORA_APP_UI_DUMP_H_

#include <string>

class wxDialog;

namespace velmora {

// Writes the dump of `dialog` to `path` (replaced as a whole, so a reader
// never sees half a dump).
void WriteUiDump(wxDialog* dialog, const std::string& path);

}  // namespace velmora

#endif  // VELMORA_APP_UI_DUMP_H_
