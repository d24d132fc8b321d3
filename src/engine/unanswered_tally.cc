#include "engine/unanswered_tally.h"

#include <functional>

#include "rules/rule_pack.h"

namespace velmora {

namespace {

constexpr size_t kFirstSlots = 1024;

}  // namespace

void UnansweredTally::Add(const std::string& domain) {
  uint64_t hash = std::hash<std::string>()(AsciiLower(domain));
  if (hash == 0) hash = 1;
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_.lines;
  if (Insert(hash)) ++count_.domains;
}

bool UnansweredTally::Insert(uint64_t hash) {
  if (slots_.empty()) slots_.assign(kFirstSlots, 0);
  const bool full = count_.domains >= kMaxExactDomains;
  // At most half full: grow, unless the table is as large as it gets.
  if (!full && (count_.domains + 1) * 2 > slots_.size()) {
    std::vector<uint64_t> larger(slots_.size() * 2, 0);
    for (uint64_t kept : slots_) {
      if (kept == 0) continue;
      size_t at = kept & (larger.size() - 1);
      while (larger[at] != 0) at = (at + 1) & (larger.size() - 1);
      larger[at] = kept;
    }
    slots_.swap(larger);
  }
  size_t at = hash & (slots_.size() - 1);
  while (slots_[at] != 0) {
    if (slots_[at] == hash) return false;
    at = (at + 1) & (slots_.size() - 1);
  }
  if (full) {
    // A domain not counted: from now on the count is a lower bound.
    count_.domainsAtLeast = true;
    return false;
  }
  slots_[at] = hash;
  return true;
}

UnansweredCount UnansweredTally::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void UnansweredTally::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  count_ = UnansweredCount();
  std::vector<uint64_t>().swap(slots_);
}

}  // namespace velmora
