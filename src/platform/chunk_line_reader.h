// The line splitting of a LineReader over any source of bytes, shared by
// the POSIX and the Windows file readers, which supply only the reads.

#ifndef VELMORA_PLATFORM_CHUNK_LINE_READER_H_
#define VELMORA_PLATFORM_CHUNK_LINE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace velmora::platform {

class ChunkLineReader : public LineReader {
 public:
  // `length`: the file's length when it was opened.
  explicit ChunkLineReader(uint64_t length);

  uint64_t Length() const override { return length_; }
  uint64_t Position() const override { return position_; }
  bool Failed() const override { return failed_; }
  bool ReadLine(std::string* line) override;

 protected:
  // Reads up to `size` bytes into `buffer`: how many, 0 at the end of the
  // file, negative on a read error.
  virtual int64_t ReadChunk(char* buffer, size_t size) = 0;

 private:
  bool Refill();

  uint64_t length_;
  uint64_t position_ = 0;
  std::vector<char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CHUNK_LINE_READER_H_
