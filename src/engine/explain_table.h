// ExplainTable: why the lines of a run went where they did, one entry per
// distinct name asked, kept only while the run is asked to explain
// (SortRun::SetExplain): how the earliest line with that name writes its
// domain, how many lines had it, and the country, the deciding step and
// its detail that the resolver gave for that earliest line.
//
// Memory grows with the distinct names only (see bench/README.md for what a
// million cost): the name, the domain as written when it differs from the
// name, two counts and three pointers into one store of the texts that
// many entries share (countries, exchangers and their addresses, tokens,
// the reasons for no country). Thread-safe; its mutex is a leaf lock,
// taken once for each line while the run explains.

#ifndef VELMORA_ENGINE_EXPLAIN_TABLE_H_
#define VELMORA_ENGINE_EXPLAIN_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "engine/domain_resolver.h"

namespace velmora {

// One row of the explanation.
struct Explanation {
  std::string domain;  // as the earliest line wrote it
  std::string ascii;   // the name asked, lower-cased
  uint64_t lines = 0;
  std::string country;  // empty for Others
  DecidingStep step = DecidingStep::kNone;
  std::string detail;
};

class ExplainTable {
 public:
  // Line `line` (its number in the list) writes its domain `written`,
  // which was asked as `asked` and got `country` (empty for none) and
  // `notes` (made with ResolveNotes::explain).
  void Add(uint64_t line, const std::string& written, const std::string& asked,
           const std::string& country, const ResolveNotes& notes)
      EXCLUDES(mutex_);

  // Calls `each` with every row, in no particular order.
  void ForEach(const std::function<void(const Explanation&)>& each) const
      EXCLUDES(mutex_);
  size_t Size() const EXCLUDES(mutex_);
  void Clear() EXCLUDES(mutex_);

 private:
  struct Entry {
    std::string written;  // empty when it is the name itself
    uint64_t lines = 0;
    uint64_t firstLine = 0;
    const std::string* country = nullptr;
    const std::string* detail = nullptr;
    DecidingStep step = DecidingStep::kNone;
  };

  const std::string* Text(const std::string& text) REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mutex_);
  // Elements of an unordered set stay where they are: entries point at
  // them.
  std::unordered_set<std::string> texts_ GUARDED_BY(mutex_);
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_EXPLAIN_TABLE_H_
