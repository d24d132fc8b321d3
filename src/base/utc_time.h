// Times kept as seconds since 1970 (a database's build time), written in
// UTC the same way on every system: no time zone, no C library.

#ifndef VELMORA_BASE_UTC_TIME_H_
#define VELMORA_BASE_UTC_TIME_H_

#include <cstdint>
#include <string>

namespace velmora {

// "2026-12-17 13:52:11 UTC", for people.
std::string FormatUtcTime(int64_t secondsSince1970);

// "2026-12-17T13:52:11Z" (ISO 8601), for documents scripts read.
std::string FormatIsoUtcTime(int64_t secondsSince1970);

}  // namespace velmora

#endif  // VELMORA_BASE_UTC_TIME_H_
