// Integers read from text. Every number a user or a file gives the tool (a
// command-line option, a setting added by hand) is read the one strict way,
// ParseInteger, so that a text means the same number wherever it is given.
// The window's thread count field and its saved selections keep the C
// library's atoi reading, LeadingInteger, which never fails.

#ifndef VELMORA_BASE_NUMBER_PARSE_H_
#define VELMORA_BASE_NUMBER_PARSE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// The whole of `text` as a decimal integer: an optional '-', then one or
// more of the digits 0-9, and nothing else (no blanks, no '+', no other
// base); leading zeros are allowed. Nothing when `text` is not such a
// number. A number beyond the range of int64_t is still a number: it gives
// the nearer end of that range, so that a range check refuses it as too
// large, not as no number at all.
std::optional<int64_t> ParseInteger(std::string_view text);

// ParseInteger's number when it lies in [min, max]; nothing otherwise.
std::optional<int64_t> ParseIntegerIn(std::string_view text, int64_t min,
                                      int64_t max);

// The leading decimal integer of `text` as the C library's atoi reads it:
// white space, an optional sign, digits, and whatever follows ignored; 0
// when no digit comes. A number beyond the range of int gives the nearer
// end of it instead of overflowing. `*end` (when given) is where the
// reading stopped: just after the last digit, or 0 when no digit came.
int LeadingInteger(std::string_view text, size_t* end = nullptr);

}  // namespace velmora

#endif  // VELMORA_BASE_NUMBER_PARSE_H_
