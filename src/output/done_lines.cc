#include "output/done_lines.h"

#include <bitset>

#include "output/journal_codec.h"

namespace velmora {

namespace {

bool Bit(const std::deque<uint64_t>& words, uint64_t index) {
  const uint64_t word = index / 64;
  return word < words.size() && ((words[word] >> (index % 64)) & 1) != 0;
}

}  // namespace

void DoneLines::Mark(uint64_t line) {
  if (Contains(line)) return;
  const uint64_t index = line - base_;
  while (words_.size() <= index / 64) words_.push_back(0);
  words_[index / 64] |= uint64_t{1} << (index % 64);
  ++above_;
  // Move the mark past every settled line now in a row above it, and let
  // go of the words wholly below it.
  while (Bit(words_, low_ - base_)) {
    ++low_;
    --above_;
  }
  while (!words_.empty() && low_ - base_ >= 64) {
    words_.pop_front();
    base_ += 64;
  }
}

void DoneLines::Unmark(uint64_t line) {
  if (!Contains(line)) return;
  if (line >= low_) {
    const uint64_t index = line - base_;
    words_[index / 64] &= ~(uint64_t{1} << (index % 64));
    --above_;
    return;
  }
  // Below the mark: the lines from it up to the old mark are settled, and
  // held in words again from the word that holds it.
  const uint64_t newBase = line / 64 * 64;
  while (base_ > newBase) {
    words_.push_front(0);
    base_ -= 64;
  }
  while (words_.size() * 64 < low_ - base_) words_.push_back(0);
  for (uint64_t settled = line + 1; settled < low_; ++settled) {
    const uint64_t index = settled - base_;
    words_[index / 64] |= uint64_t{1} << (index % 64);
  }
  const uint64_t index = line - base_;
  words_[index / 64] &= ~(uint64_t{1} << (index % 64));
  above_ += low_ - line - 1;
  low_ = line;
}

uint64_t DoneLines::End() const {
  for (size_t word = words_.size(); word > 0; --word) {
    const uint64_t bits = words_[word - 1];
    if (bits == 0) continue;
    int top = 63;
    while (((bits >> top) & 1) == 0) --top;
    const uint64_t end = base_ + 64 * (word - 1) + static_cast<uint64_t>(top) + 1;
    return end > low_ ? end : low_;
  }
  return low_;
}

bool DoneLines::Contains(uint64_t line) const {
  return line < low_ || Bit(words_, line - base_);
}

std::string DoneLines::Encode() const {
  journal::Writer out;
  out.U64(base_).U64(low_).U64(words_.size());
  for (const uint64_t word : words_) out.U64(word);
  return out.Take();
}

bool DoneLines::Decode(const std::string& bytes) {
  journal::Reader in(bytes);
  uint64_t base = 0, low = 0, count = 0;
  if (!in.U64(&base) || !in.U64(&low) || !in.U64(&count) || base % 64 != 0 ||
      low < base || count > in.left() / 8 || low - base > 64 * count) {
    return false;
  }
  std::deque<uint64_t> words;
  uint64_t above = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t word = 0;
    if (!in.U64(&word)) return false;
    words.push_back(word);
    above += std::bitset<64>(word).count();
  }
  if (!in.done()) return false;
  // Lines below the mark are not counted above it.
  for (uint64_t line = base; line < low; ++line) {
    if (Bit(words, line - base)) --above;
  }
  base_ = base;
  low_ = low;
  above_ = above;
  words_ = std::move(words);
  return true;
}

}  // namespace velmora
