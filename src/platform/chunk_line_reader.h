// The line splitting of a LineReader over any source of bytes, shared by
// the POSIX and the Windows file readers, which supply only the reads and
// the file's state.

#ifndef VELMORA_PLATFORM_CHUNK_LINE_READER_H_
#define VELMORA_PLATFORM_CHUNK_LINE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace velmora::platform {

class ChunkLineReader : public LineReader {
 public:
  // `length` and `modifiedNs`: the file's when it was opened.
  ChunkLineReader(uint64_t length, int64_t modifiedNs);

  uint64_t Length() const override { return length_; }
  int64_t ModifiedNs() const override { return modifiedNs_; }
  uint64_t Position() const override { return position_; }
  bool Failed() const override { return failed_; }
  Result ReadLine(size_t maxLength, std::string* line) override;
  std::string Peek(size_t size) override;

 protected:
  // Reads up to `size` bytes into `buffer`: how many, 0 at the end of the
  // file, negative on a read error.
  virtual int64_t ReadChunk(char* buffer, size_t size) = 0;

 private:
  // Reads more of the file in behind the bytes not consumed yet; false at
  // the end (the length the file had when opened) or on a read error.
  bool Fill();

  const uint64_t length_;
  const int64_t modifiedNs_;
  uint64_t position_ = 0;  // bytes consumed
  uint64_t fetched_ = 0;   // bytes read from the file
  std::vector<char> buffer_;
  size_t start_ = 0;  // the unconsumed bytes: [start_, end_)
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CHUNK_LINE_READER_H_
