// The run journal's byte formats: numbers little-endian, texts with their
// length in front. Reader never reads past its end: every read says
// whether it could.

#ifndef VELMORA_OUTPUT_JOURNAL_CODEC_H_
#define VELMORA_OUTPUT_JOURNAL_CODEC_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::journal {

class Writer {
 public:
  Writer& U8(uint8_t value);
  Writer& U32(uint32_t value);
  Writer& U64(uint64_t value);
  Writer& I64(int64_t value) { return U64(static_cast<uint64_t>(value)); }
  Writer& Text(std::string_view text);
  Writer& Bytes(std::string_view bytes);

  const std::string& bytes() const { return bytes_; }
  std::string Take() { return std::move(bytes_); }
  // Empties it, keeping its memory for the next bytes.
  Writer& Clear() {
    bytes_.clear();
    return *this;
  }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool U8(uint8_t* value);
  bool U32(uint32_t* value);
  bool U64(uint64_t* value);
  bool I64(int64_t* value);
  bool Text(std::string* text);
  bool Bytes(size_t size, std::string_view* bytes);

  size_t left() const { return bytes_.size() - at_; }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace velmora::journal

#endif  // VELMORA_OUTPUT_JOURNAL_CODEC_H_
