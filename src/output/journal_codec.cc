/*
 * Turns numbers and texts into bytes and back. Fields carry no tags, so reads must follow the
 * order and widths of the writes. Reader moves a cursor over bytes it does not own.
 */
#include "output/journal_codec.h"

namespace velmora::journal {

Writer& Writer::U8(uint8_t value) {
  bytes_.push_back(static_cast<char>(value));
  return *this;
}

Writer& Writer::U32(uint32_t value) {
  // Lowest byte first on any machine: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
  return *this;
}

Writer& Writer::U64(uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
  return *this;
}

Writer& Writer::Text(std::string_view text) {
  U32(static_cast<uint32_t>(text.size()));
  bytes_.append(text);
  return *this;
}

Writer& Writer::Bytes(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

bool Reader::U8(uint8_t* value) {
  if (left() < 1) return false;
  *value = static_cast<uint8_t>(bytes_[at_++]);
  return true;
}

bool Reader::U32(uint32_t* value) {
  if (left() < 4) return false;
  *value = 0;
  // Without the inner cast, a signed char of 0x80 or more would set all the higher bits.
  for (int i = 0; i < 4; ++i) {
    *value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[at_ + i]))
              << (8 * i);
  }
  at_ += 4;
  return true;
}

bool Reader::U64(uint64_t* value) {
  if (left() < 8) return false;
  *value = 0;
  for (int i = 0; i < 8; ++i) {
    *value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[at_ + i]))
              << (8 * i);
  }
  at_ += 8;
  return true;
}

bool Reader::I64(int64_t* value) {
  uint64_t raw = 0;
  if (!U64(&raw)) return false;
  *value = static_cast<int64_t>(raw);
  return true;
}

bool Reader::Text(std::string* text) {
  uint32_t size = 0;
  std::string_view bytes;
  // When the text does not fit, the cursor stays past its four length bytes and `text` is
  // unchanged.
  if (!U32(&size) || !Bytes(size, &bytes)) return false;
  text->assign(bytes);
  return true;
}

bool Reader::Bytes(size_t size, std::string_view* bytes) {
  // Comparing with what is left avoids at_ + size, which could wrap.
  if (left() < size) return false;
  *bytes = bytes_.substr(at_, size);
  at_ += size;
  return true;
}

}  // namespace velmora::journal
