// Sizes given in pixels at 96 dpi, scaled to the screen's resolution the
// way the dialog scales its table columns and status line.

#ifndef VELMORA_APP_SCREEN_SCALE_H_
#define VELMORA_APP_SCREEN_SCALE_H_

#include "app/dialog_host.h"

namespace velmora {

// `pixelsAt96` × `dpi` / 96 in integer arithmetic, the quotient truncated.
int ScaleToDpi(int pixelsAt96, int dpi);

// The screen's resolution, asked of `host` on the first call only and kept
// for the rest of the process (the dialog's sizes never change once laid
// out). UI thread only.
ScreenDpi ProcessScreenDpi(const DialogHost& host);

}  // namespace velmora

#endif  // VELMORA_APP_SCREEN_SCALE_H_
