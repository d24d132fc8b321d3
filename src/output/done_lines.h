// DoneLines: which lines of a mail list a run has settled (written to their
// file, or found to hold no address), by their number among the list's
// non-empty lines. Runs settle lines nearly in order, so the set is kept as
// a mark below which every line is settled and a bitmap of the settled
// lines above it: a few words while all goes well, one bit per line at
// worst (every line above one still in a worker's hands, or taken out
// again by Unmark).

#ifndef VELMORA_OUTPUT_DONE_LINES_H_
#define VELMORA_OUTPUT_DONE_LINES_H_

#include <cstdint>
#include <deque>
#include <string>

namespace velmora {

class DoneLines {
 public:
  void Mark(uint64_t line);
  // Takes `line` out of the set again: a line settled as failed, which a
  // resumed run sorts once more. The mark moves back below it.
  void Unmark(uint64_t line);
  bool Contains(uint64_t line) const;

  // Every line below it is settled; it is not.
  uint64_t low() const { return low_; }
  // One past the highest settled line (low() when none is settled above
  // the mark).
  uint64_t End() const;
  // Settled lines, all told.
  uint64_t Count() const { return low_ + above_; }
  // Bytes held, for the memory budget.
  size_t MemoryBytes() const { return words_.size() * sizeof(uint64_t); }

  // The set as bytes, and back: false when `bytes` is not such a set.
  std::string Encode() const;
  bool Decode(const std::string& bytes);

 private:
  // Bit i of the window is line base_ + i; base_ is a multiple of 64 and
  // never above low_.
  uint64_t base_ = 0;
  uint64_t low_ = 0;
  uint64_t above_ = 0;  // settled lines above low_
  std::deque<uint64_t> words_;
};

}  // namespace velmora

#endif  // VELMORA_OUTPUT_DONE_LINES_H_
