// How numbers and times read for people on the command line: counts with
// thousands separators, an elapsed time in the units that suit it, a time
// left as a clock.

#ifndef VELMORA_CLI_FIGURES_H_
#define VELMORA_CLI_FIGURES_H_

#include <cstdint>
#include <string>

namespace velmora::cli {

// A share (0 to 1) as a percentage in tenths, rounded down so that 100.0
// means all of it; a hair's rounding error in the share does not cost a
// tenth (0.3 stays 30.0, not 29.9).
double PercentDone(double share);

// 1234567 -> "1,234,567".
std::string GroupDigits(uint64_t value);

// "0.04 s", "12.1 s", "3 min 05 s", "2 h 07 min".
std::string Duration(double seconds);

// "0:00:12", "1:02:03", "27:46:40": hours, minutes, seconds.
std::string Clock(double seconds);

// `count` and the noun that goes with it: Counted(1, "line", "lines")
// "1 line", Counted(1200, "line", "lines") "1,200 lines".
std::string Counted(uint64_t count, const char* one, const char* many);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_FIGURES_H_
