// What showing a run costs: lines per second of a whole sort at full speed
// (no per-line delay, a resolver that answers at once) through the command
// line's view, which applies each call on the calling thread, against the
// window's, which hands each call to the UI thread and waits until it was
// applied there (DispatchedRunView over a UiDispatcher into the
// RunViewModel). The UI thread here is a plain thread that sleeps until the
// dispatcher wakes it and then pumps, as the window's event loop does.
//
//   build/window_view_bench
//
// BM_SortThroughWindowView's items_per_second over
// BM_SortThroughTerminalView's is the share of the engine's pace the window
// keeps. tests/app/window_throughput.sh measures the real window.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/dispatched_run_view.h"
#include "app/run_view_model.h"
#include "app/ui_dispatcher.h"
#include "cli/terminal_view.h"
#include "engine/sort_run.h"
#include "platform/file_system.h"
#include "resolve/domain_resolver.h"
#include "rules/rule_tables.h"

namespace velmora {
namespace {

constexpr int kLines = 50000;
constexpr int kCountries = 8;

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
    std::string list;
    for (int i = 0; i < kLines; ++i) {
      list += "user" + std::to_string(i) + "@d" +
              std::to_string(i % (kCountries + 1)) + ".example\r\n";
    }
    platform::AppendToFile(path_ + "list.txt", list);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs whole sorts through `view` and reports lines per second.
void SortThrough(benchmark::State& state, RunView* view,
                 const std::function<void()>& afterRun = nullptr) {
  const int threads = static_cast<int>(state.range(0));
  Scratch app;
  ActiveRules rules;
  rules.pack.defaults.result_dir = "Result";
  InstantResolver resolver;
  SortRun run(view, &resolver, &rules, app.path());
  run.SetLineDelay(std::chrono::milliseconds(0));
  run.SetMailListPath(app.path() + "list.txt");
  for (auto _ : state) {
    run.Start(threads, std::nullopt);
    run.WaitUntilFinished();
    state.PauseTiming();
    if (run.Counters().checked != static_cast<uint32_t>(kLines)) {
      state.SkipWithError("not every line was counted");
    }
    if (afterRun) afterRun();
    std::filesystem::remove_all(app.path() + "Result");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_SortThroughTerminalView(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  {
    cli::TerminalView view(sink, false);
    SortThrough(state, &view);
  }
  std::fclose(sink);
}

// A UI thread that owns the dispatcher and the model, sleeps until woken
// and pumps.
class UiThread {
 public:
  UiThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      UiDispatcher dispatcher([this] {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          woken_ = true;
        }
        wake_.notify_one();
      });
      RunViewModel model(nullptr);
      dispatcher_ = &dispatcher;
      model_ = &model;
      ready.set_value();
      std::unique_lock<std::mutex> lock(mutex_);
      bool more = false;
      while (!stop_) {
        if (!more) wake_.wait(lock, [this] { return woken_ || stop_; });
        woken_ = false;
        lock.unlock();
        more = dispatcher.Pump().more;
        lock.lock();
      }
      lock.unlock();
      dispatcher.Close();
    });
    ready.get_future().wait();
  }
  ~UiThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  UiDispatcher* dispatcher() { return dispatcher_; }
  RunViewModel* model() { return model_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stop_ = false;
  UiDispatcher* dispatcher_ = nullptr;
  RunViewModel* model_ = nullptr;
  std::thread thread_;
};

void BM_SortThroughWindowView(benchmark::State& state) {
  UiThread ui;
  DispatchedRunView view(ui.dispatcher(), ui.model());
  SortThrough(state, &view);
}

BENCHMARK(BM_SortThroughTerminalView)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_SortThroughWindowView)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
