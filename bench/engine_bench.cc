// The sorting engine at full speed: lines per second of a whole sort (no
// per-line delay, a resolver that answers at once, a view that draws
// nothing), against the bare cost of what every counted line must do
// anyway: append one record to its country's file, kept open
// (BM_KeptOpenAppend), or opened and closed around it (BM_OpenAppendClose,
// what every record cost before the run kept its files open).
//
//   build/engine_bench
//
// BM_WholeSort's items_per_second over BM_KeptOpenAppend's is the share of
// the file system's pace the engine keeps; over BM_WholeSortWithoutJournal's
// what the journal costs; BM_WholeSortSynced's what the journal's fsyncs
// would cost.
// BM_PacedThreads measures what many worker threads cost at the default
// pace (bench/README.md).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench_support.h"
#include "engine/run_view.h"
#include "engine/sort_run.h"
#include "platform/file_system.h"
#include "rules/rule_tables.h"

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

// The same without the run's journal: what the journal costs.
void BM_WholeSortWithoutJournal(benchmark::State& state) {
  QuietView view;
  bench::WholeSorts(state, &view, JournalOptions(), false);
}
BENCHMARK(BM_WholeSortWithoutJournal)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The same with the journal's fsync of every file written to before each of
// its checkpoints: what durability against a power loss would cost.
void BM_WholeSortSynced(benchmark::State& state) {
  QuietView view;
  JournalOptions journal;
  journal.syncCheckpoints = true;
  bench::WholeSorts(state, &view, journal);
}
BENCHMARK(BM_WholeSortSynced)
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
    std::unique_ptr<platform::WritableFile> file;
    if (platform::RealFileSystem()
            ->OpenForAppend(paths[i % (bench::kSortCountries + 1)], &file)
            .ok()) {
      (void)platform::AppendRecord(file.get(), record, "\r\n");
      (void)file->Close();
    }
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

void BM_KeptOpenAppend(benchmark::State& state) {
  bench::ScratchDir dir;
  std::unique_ptr<platform::WritableFile> files[bench::kSortCountries + 1];
  const auto open = [&] {
    for (int i = 0; i <= bench::kSortCountries; ++i) {
      if (!platform::RealFileSystem()
               ->OpenForAppend(
                   dir.path() + "Country" + std::to_string(i) + ".txt",
                   &files[i])
               .ok()) {
        state.SkipWithError("cannot open");
      }
    }
  };
  open();
  int i = 0;
  for (auto _ : state) {
    const std::string record = bench::SortAddress(i);
    platform::WritableFile* file = files[i % (bench::kSortCountries + 1)].get();
    if (file != nullptr) (void)platform::AppendRecord(file, record, "\r\n");
    ++i;
    if (i == bench::kSortLines) {
      state.PauseTiming();
      for (auto& kept : files) kept.reset();
      std::filesystem::remove_all(dir.path());
      std::filesystem::create_directory(dir.path());
      open();
      i = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeptOpenAppend)->MinTime(3.0);

// What more worker threads cost, at the default pace of one line per 50 ms
// each: how long Start takes to launch them, what share of the designed
// pace (threads x 20 lines a second) a run keeps, the memory the process
// holds, and how long a Stop takes until every thread has ended. Counts
// beyond kMaxThreadCount show why it is where it is.
void BM_PacedThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr auto kSettle = std::chrono::seconds(2);
  constexpr auto kMeasured = std::chrono::seconds(3);
  // Longer than the queue and than the most threads can take meanwhile, so
  // that no worker runs out of lines.
  static const std::string list = [] {
    std::string text;
    for (int i = 0; i < 2000000; ++i) text += bench::SortAddress(i) + "\n";
    return text;
  }();
  bench::ScratchDir app;
  (void)platform::ReplaceFileContents(platform::RealFileSystem(),
                                      app.path() + "list.txt", list);
  ActiveRules rules;
  rules.pack.defaults.result_dir = "Result";
  bench::InstantResolver resolver;
  QuietView view;
  SortRun run(&view, &resolver, &rules, app.path());
  run.SetMaxThreadCount(threads);
  run.SetMailListPath(app.path() + "list.txt");
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    if (!run.Start(threads, std::nullopt)) {
      state.SkipWithError("the run did not start");
      break;
    }
    const auto started = std::chrono::steady_clock::now();
    // The pace once every worker has its first lines: the reader's first
    // fill takes a moment.
    std::this_thread::sleep_until(started + kSettle);
    const uint32_t before = run.Counters().checked;
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(from + kMeasured);
    const uint32_t checked = run.Counters().checked - before;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - from)
            .count();
    const double rssMb = bench::ResidentMegabytes();
    const auto stopping = std::chrono::steady_clock::now();
    run.Stop();
    run.WaitUntilFinished();
    const auto stopped = std::chrono::steady_clock::now();
    const double designed = threads * 1000.0 / kDefaultLineDelay.count();
    state.counters["start_ms"] =
        std::chrono::duration<double, std::milli>(started - begin).count();
    state.counters["stop_ms"] =
        std::chrono::duration<double, std::milli>(stopped - stopping).count();
    state.counters["lines_per_s"] = checked / seconds;
    state.counters["of_designed"] = checked / seconds / designed;
    state.counters["rss_mb"] = rssMb;
    std::filesystem::remove_all(app.path() + "Result");
  }
}
BENCHMARK(BM_PacedThreads)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
