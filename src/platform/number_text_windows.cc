/*
 * Hands the caller's pointers straight on to the portable converter.
 */
#include "platform/number_text.h"

namespace velmora::platform {

double ReadDoubleC(const char* text, const char** end) {
  return ReadDoubleLikeStrtod(text, end);
}

}  // namespace velmora::platform
