// The sorting engine at full speed: lines per second of a whole sort (no
// per-line delay, a resolver that answers at once, a view that draws
// nothing), against the bare cost of what every counted line must do
// anyway: open its country's file, append one record and close it.
//
//   build/engine_bench
//
// BM_WholeSort's items_per_second over BM_OpenAppendClose's is the share of
// the file system's pace the engine keeps.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "engine/run_view.h"
#include "platform/file_system.h"

namespace velmora {
namespace {

class QuietView : public RunView {
 public:
  void ShowMessage(const std::string&) override {}
  void SetStartText(const std::string&) override {}
  void EnableStop(bool) override {}
  void SetStatusText(int, const std::string&) override {}
  void ClearRows() override {}
  void InsertRow(int, const std::string&) override {}
  void SetRowText(int, int, const std::string&) override {}
};

void BM_WholeSort(benchmark::State& state) {
  QuietView view;
  bench::WholeSorts(state, &view);
}
BENCHMARK(BM_WholeSort)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_OpenAppendClose(benchmark::State& state) {
  bench::ScratchDir dir;
  std::string paths[bench::kSortCountries + 1];
  for (int i = 0; i <= bench::kSortCountries; ++i) {
    paths[i] = dir.path() + "Country" + std::to_string(i) + ".txt";
  }
  int i = 0;
  for (auto _ : state) {
    const std::string record = bench::SortAddress(i);
    platform::AppendRecord(paths[i % (bench::kSortCountries + 1)], record,
                           "\r\n");
    ++i;
    if (i == bench::kSortLines) {
      state.PauseTiming();
      for (const std::string& path : paths) std::filesystem::remove(path);
      i = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenAppendClose)->MinTime(3.0);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
