// UnansweredTally: the lines of a run sorted without an answer DNS never
// gave (after every retry), and how many distinct domains they had.
//
// Domains are told apart by a 64-bit hash of their lower-cased text, kept
// in one open-addressing table: a dead server meeting a list of millions of
// distinct domains costs a table of at most 2^20 hashes (8 MB) holding
// kMaxExactDomains of them; beyond that the domain count is a lower bound
// and says so. Thread-safe; its mutex is a leaf lock, taken only for lines
// that had no answer.

#ifndef VELMORA_ENGINE_UNANSWERED_TALLY_H_
#define VELMORA_ENGINE_UNANSWERED_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// Distinct domains counted exactly; past this, "more than".
constexpr uint64_t kMaxExactDomains = 500000;

struct UnansweredCount {
  uint64_t lines = 0;
  uint64_t domains = 0;
  bool domainsAtLeast = false;  // more distinct domains than counted
};

class UnansweredTally {
 public:
  // A line of `domain` was sorted without an answer.
  void Add(const std::string& domain);
  UnansweredCount Count() const;
  void Clear();

 private:
  bool Insert(uint64_t hash);

  mutable std::mutex mutex_;
  UnansweredCount count_;
  std::vector<uint64_t> slots_;  // 0: empty
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_UNANSWERED_TALLY_H_
