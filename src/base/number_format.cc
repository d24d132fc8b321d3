/*
 * Formats integers through std::to_chars, which ignores the locale.
 */
#include "base/number_format.h"

#include <charconv>

namespace velmora {

std::string FormatInt(int64_t value) {
  // The longest value, INT64_MIN, takes 20 characters.
  char text[24];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace velmora
