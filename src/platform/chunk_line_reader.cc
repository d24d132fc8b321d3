#include "platform/chunk_line_reader.h"

#include <cstring>

namespace velmora::platform {

namespace {

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

ChunkLineReader::ChunkLineReader(uint64_t length)
    : length_(length), buffer_(kBufferSize) {}

bool ChunkLineReader::ReadLine(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    if (start_ == end_ && !Refill()) return any;
    any = true;
    const char* begin = buffer_.data() + start_;
    const void* nl = std::memchr(begin, '\n', end_ - start_);
    if (nl != nullptr) {
      const size_t n = static_cast<const char*>(nl) - begin;
      line->append(begin, n);
      start_ += n + 1;
      position_ += n + 1;
      return true;
    }
    line->append(begin, end_ - start_);
    position_ += end_ - start_;
    start_ = end_;
  }
}

bool ChunkLineReader::Refill() {
  if (eof_ || failed_) return false;
  const int64_t n = ReadChunk(buffer_.data(), buffer_.size());
  if (n > 0) {
    start_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
  if (n == 0) {
    eof_ = true;
    // Shorter than when it was opened: another program cut the file, and
    // the lines it held are lost to this reading.
    if (position_ < length_) failed_ = true;
    return false;
  }
  failed_ = true;
  return false;
}

}  // namespace velmora::platform
