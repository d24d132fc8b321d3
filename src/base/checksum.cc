/*
 * Feeds data to zlib's running checksums piece by piece, each step continuing from the value the
 * last returned, so the split does not change the result.
 */
#include "base/checksum.h"

#include <zlib.h>

#include <algorithm>

namespace velmora {

namespace {

// zlib takes lengths as uInt: long data goes in pieces.
template <typename Step>
uLong Over(std::string_view data, uLong value, Step step) {
  while (!data.empty()) {
    // At most 2^30 bytes, which fits a 32-bit uInt.
    const size_t piece = std::min<size_t>(data.size(), 1u << 30);
    value = step(value, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uInt>(piece));
    data.remove_prefix(piece);
  }
  return value;
}

}  // namespace

uint32_t Crc32(std::string_view data, uint32_t crc) {
  return static_cast<uint32_t>(Over(data, crc, ::crc32));
}

uint64_t Checksum64(std::string_view data) {
  const uLong crc = Over(data, ::crc32(0, Z_NULL, 0), ::crc32);
  const uLong adler = Over(data, ::adler32(0, Z_NULL, 0), ::adler32);
  // Empty data has CRC 0 and Adler-32 1, so it gives 1, not 0.
  return (static_cast<uint64_t>(crc) << 32) | static_cast<uint32_t>(adler);
}

}  // namespace velmora
