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
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "engine/run_view.h"
#include "engine/sort_run.h"
#include "platform/file_system.h"
#include "resolve/domain_resolver.h"
#include "rules/rule_tables.h"

namespace velmora {
namespace {

constexpr int kLines = 50000;
constexpr int kCountries = 8;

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

class InstantResolver : public DomainResolver {
 public:
  InstantResolver() {
    for (int i = 0; i < kCountries; ++i) {
      table_["d" + std::to_string(i) + ".example"] =
          "Country" + std::to_string(i);
    }
  }
  std::string ResolveCountry(const std::string& domain,
                             int32_t) const override {
    const auto found = table_.find(domain);
    return found == table_.end() ? std::string() : found->second;
  }

 private:
  std::map<std::string, std::string> table_;
};

class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern + "/";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Address(int i) {
  return "user" + std::to_string(i) + "@d" +
         std::to_string(i % (kCountries + 1)) + ".example";
}

void BM_WholeSort(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  Scratch app;
  std::string list;
  for (int i = 0; i < kLines; ++i) list += Address(i) + "\r\n";
  platform::AppendToFile(app.path() + "list.txt", list);
  ActiveRules rules;
  rules.pack.defaults.result_dir = "Result";
  InstantResolver resolver;
  QuietView view;
  SortRun run(&view, &resolver, &rules, app.path());
  run.SetLineDelay(std::chrono::milliseconds(0));
  run.SetMailListPath(app.path() + "list.txt");
  for (auto _ : state) {
    run.Start(threads, std::nullopt);
    run.WaitUntilFinished();
    state.PauseTiming();
    if (run.Counters().checked != static_cast<uint32_t>(kLines)) {
      state.SkipWithError("not every line was counted");
    }
    std::filesystem::remove_all(app.path() + "Result");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WholeSort)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_OpenAppendClose(benchmark::State& state) {
  Scratch dir;
  std::string paths[kCountries + 1];
  for (int i = 0; i <= kCountries; ++i) {
    paths[i] = dir.path() + "Country" + std::to_string(i) + ".txt";
  }
  int i = 0;
  for (auto _ : state) {
    const std::string record = Address(i);
    platform::AppendRecord(paths[i % (kCountries + 1)], record, "\r\n");
    ++i;
    if (i == kLines) {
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
