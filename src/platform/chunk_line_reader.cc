#include "platform/chunk_line_reader.h"

#include <algorithm>
#include <cstring>

namespace velmora::platform {

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kMostPeeked = 64 * 1024;

}  // namespace

ChunkLineReader::ChunkLineReader(uint64_t length, int64_t modifiedNs)
    : length_(length), modifiedNs_(modifiedNs), buffer_(kBufferSize) {}

LineReader::Result ChunkLineReader::ReadLine(size_t maxLength,
                                             std::string* line) {
  line->clear();
  bool any = false;
  bool tooLong = false;
  for (;;) {
    if (start_ == end_ && !Fill()) break;
    any = true;
    const char* begin = buffer_.data() + start_;
    const size_t available = end_ - start_;
    // The first line feed, then the first carriage return before it: two
    // passes of memchr cost less than one test of every byte.
    const void* lf = std::memchr(begin, '\n', available);
    const size_t beforeLf =
        lf != nullptr ? static_cast<const char*>(lf) - begin : available;
    const void* cr = std::memchr(begin, '\r', beforeLf);
    const char* ending = static_cast<const char*>(cr != nullptr ? cr : lf);
    const size_t n = ending != nullptr ? ending - begin : available;
    if (!tooLong) {
      if (n > maxLength - line->size()) {
        // Passed over from here on; its memory is given back at once.
        tooLong = true;
        std::string().swap(*line);
      } else {
        line->append(begin, n);
      }
    }
    start_ += n;
    position_ += n;
    if (ending != nullptr) {
      ++start_;
      ++position_;
      // A line feed after the carriage return belongs to the same ending,
      // also when it is the first byte of the next read: so the position
      // after a line is always past its whole ending.
      if (*ending == '\r' && (start_ < end_ || Fill()) &&
          buffer_[start_] == '\n') {
        ++start_;
        ++position_;
      }
      return tooLong ? Result::kTooLong : Result::kLine;
    }
  }
  // A read error: whatever was gathered is not a whole line.
  if (failed_ || !any) {
    line->clear();
    return Result::kEnd;
  }
  return tooLong ? Result::kTooLong : Result::kUnended;
}

std::string ChunkLineReader::Peek(size_t size) {
  size = std::min(size, kMostPeeked);
  while (end_ - start_ < size && Fill()) {
  }
  return std::string(buffer_.data() + start_, std::min(size, end_ - start_));
}

bool ChunkLineReader::Fill() {
  if (eof_ || failed_) return false;
  if (fetched_ >= length_) {
    eof_ = true;
    return false;
  }
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  const size_t want = static_cast<size_t>(
      std::min<uint64_t>(buffer_.size() - end_, length_ - fetched_));
  const int64_t n = ReadChunk(buffer_.data() + end_, want);
  if (n > 0) {
    end_ += static_cast<size_t>(n);
    fetched_ += static_cast<uint64_t>(n);
    return true;
  }
  // An end before the length the file had when it was opened: another
  // program cut it short, and the lines it held are lost to this reading.
  if (n == 0) eof_ = true;
  failed_ = true;
  return false;
}

}  // namespace velmora::platform
