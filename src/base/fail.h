// Fail: the one line of every check that reports why it failed. Expected
// failures are values: a function returns false and leaves the reason in
// the caller's `*error`.
//
//   if (!object.IsObject()) return Fail(error, "dataset must be an object");

#ifndef VELMORA_BASE_FAIL_H_
#define VELMORA_BASE_FAIL_H_

#include <string>
#include <utility>

namespace velmora {

// Stores `message` in `*error` and returns false.
inline bool Fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

}  // namespace velmora

#endif  // VELMORA_BASE_FAIL_H_
