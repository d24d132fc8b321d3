// What the whole-sort benchmarks share: a synthetic mail list whose domains
// a resolver answers at once, a scratch folder for the list and its
// results, and the timed loop of whole sorts through a given view.

#ifndef VELMORA_BENCH_BENCH_SUPPORT_H_
#define VELMORA_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "engine/domain_resolver.h"
#include "output/run_journal.h"
#include "engine/run_view.h"

namespace velmora {
namespace bench {

// Lines of the synthetic list and countries its domains resolve to; one
// domain in every kSortCountries + 1 resolves to none.
constexpr int kSortLines = 50000;
constexpr int kSortCountries = 8;

// The address on line `i` of the synthetic list.
std::string SortAddress(int i);

// Answers "d<N>.example" with "Country<N>" for N < kSortCountries, without
// waiting on anything.
class InstantResolver : public DomainResolver {
 public:
  InstantResolver();
  using DomainResolver::ResolveCountry;
  std::string ResolveCountry(const std::string& domain, int32_t,
                             ResolveNotes*) const override;

 private:
  std::map<std::string, std::string> table_;
};

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction. path() ends with '/'.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs whole sorts of the synthetic list through `view` with state.range(0)
// threads and no per-line delay, the run's journal kept as `journal` says
// (or none at all without `keepJournal`), and reports lines per second.
void WholeSorts(benchmark::State& state, RunView* view,
                const JournalOptions& journal = JournalOptions(),
                bool keepJournal = true);

// The process's resident memory now, in megabytes (VmRSS).
double ResidentMegabytes();

}  // namespace bench
}  // namespace velmora

#endif  // VELMORA_BENCH_BENCH_SUPPORT_H_
