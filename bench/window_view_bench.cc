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

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/dispatched_run_view.h"
#include "app/run_view_model.h"
#include "app/ui_dispatcher.h"
#include "bench_support.h"
#include "cli/terminal_view.h"

namespace velmora {
namespace {

void BM_SortThroughTerminalView(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  {
    cli::TerminalView view(sink, false);
    bench::WholeSorts(state, &view);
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
  bench::WholeSorts(state, &view);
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
