// Checksums of byte strings (zlib's), for telling whether data is what was
// written (a journal's records) or what was seen before (a mail list, a
// rule pack). They catch torn writes, lost writes and changed files; they
// do not resist a deliberate forgery.

#ifndef VELMORA_BASE_CHECKSUM_H_
#define VELMORA_BASE_CHECKSUM_H_

#include <cstdint>
#include <string_view>

namespace velmora {

// CRC-32 (the IEEE polynomial) of `data`, continuing from the CRC of the
// bytes before it (`crc`, 0 for none).
uint32_t Crc32(std::string_view data, uint32_t crc = 0);

// A 64-bit checksum of `data`: its CRC-32 and its Adler-32 side by side.
uint64_t Checksum64(std::string_view data);

}  // namespace velmora

#endif  // VELMORA_BASE_CHECKSUM_H_
