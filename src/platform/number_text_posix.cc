#include <locale.h>
#include <stdlib.h>

#include "platform/number_text.h"

namespace velmora::platform {

namespace {

// The "C" locale as a handle, made once (thread-safely, by the language's
// rule for local statics) and never freed. Numbers are read through it so a
// process that switched its own locale, say to one with a decimal comma,
// still reads "1.5" as one and a half.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

double ReadDoubleC(const char* text, const char** end) {
  char* stop = nullptr;
  const double value = strtod_l(text, &stop, CLocale());
  *end = stop;
  return value;
}

}  // namespace velmora::platform
