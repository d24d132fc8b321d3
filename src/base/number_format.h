// Numbers written as text the same way in every locale: the digits of the
// C locale, no grouping.

#ifndef VELMORA_BASE_NUMBER_FORMAT_H_
#define VELMORA_BASE_NUMBER_FORMAT_H_

#include <cstdint>
#include <string>

namespace velmora {

// "-12", "0", "345".
std::string FormatInt(int64_t value);

}  // namespace velmora

#endif  // VELMORA_BASE_NUMBER_FORMAT_H_
