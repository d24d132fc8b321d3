/*
 * Scales 96-dpi sizes, multiplying before dividing: 50 at 120 dpi gives 62.
 */
#include "app/screen_scale.h"

namespace velmora {

int ScaleToDpi(int pixelsAt96, int dpi) { return pixelsAt96 * dpi / 96; }

ScreenDpi ProcessScreenDpi(const DialogHost& host) {
  static const ScreenDpi dpi = host.QueryScreenDpi();
  return dpi;
}

}  // namespace velmora
