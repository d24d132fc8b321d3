// velmora-cli sort [--mode ID] [--threads N] [--delay-ms MS] [--quiet] LIST:
// one run of the engine, as the window's Start runs it, waited for, then the
// final table on stdout.

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/resources.h"
#include "cli/terminal_view.h"
#include "engine/sort_run.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "resolve/country_resolver.h"

namespace velmora::cli {

namespace {

struct SortOptions {
  std::optional<int32_t> modeId;
  int threads = 10;
  int delayMs = static_cast<int>(kDefaultLineDelay.count());
  bool quiet = false;
  std::string list;
};

// A whole decimal number in [min, max].
bool ParseInt(const std::string& text, long min, long max, int* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < min || n > max) return false;
  *value = static_cast<int>(n);
  return true;
}

// Reads the command's options into `*options`; a usage error's exit code,
// or kExitOk.
int ParseSortOptions(const std::vector<std::string>& args,
                     SortOptions* options) {
  bool haveList = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg, value;
    const size_t eq = arg.find('=');
    const bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const bool takesValue =
        name == "--mode" || name == "--threads" || name == "--delay-ms";
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size()) return UsageError(name + " needs a value");
      value = args[++i];
    }
    if (name == "--mode") {
      int32_t id;
      if (!ParseModeId(value, &id)) {
        return UsageError("--mode needs a number, not \"" + value + "\"");
      }
      options->modeId = id;
    } else if (name == "--threads") {
      // Zero and negative counts are the engine's to refuse, as in the window.
      if (!ParseInt(value, INT_MIN, INT_MAX, &options->threads)) {
        return UsageError("--threads needs a number, not \"" + value + "\"");
      }
    } else if (name == "--delay-ms") {
      if (!ParseInt(value, 0, INT_MAX, &options->delayMs)) {
        return UsageError("--delay-ms needs a number of milliseconds, not \"" +
                          value + "\"");
      }
    } else if (arg == "--quiet") {
      options->quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else if (haveList) {
      return UsageError("sort takes one LIST");
    } else {
      options->list = arg;
      haveList = true;
    }
  }
  if (!haveList) return UsageError("sort needs a LIST");
  return kExitOk;
}

// Why `path` cannot be read as a mail list, or an empty text when it can.
std::string ListProblem(const std::string& path) {
  if (path.empty()) return std::string();  // the engine's own refusal
  if (!platform::PathExists(path)) {
    return "The mail list file \"" + path + "\" does not exist!";
  }
  if (platform::IsDirectory(path)) {
    return "The mail list file \"" + path + "\" is a folder, not a file!";
  }
  // A FIFO would hold the run until some writer came, a device may never
  // end; neither is a list that can be read to its end.
  if (!platform::IsRegularFile(path)) {
    return "The mail list file \"" + path +
           "\" is not a regular file (a device, FIFO or socket)!";
  }
  if (platform::OpenLineReader(path) == nullptr) {
    return "The mail list file \"" + path + "\" cannot be read: " +
           std::strerror(errno) + "!";
  }
  return std::string();
}

// Turns the user's stop request (Ctrl+C, SIGTERM) into the Stop button for
// as long as it lives.
class StopOnSignal {
 public:
  StopOnSignal() : watch_([this] { OnInterrupt(); }) {}

  // The run that a signal stops, once it has started.
  void Arm(SortRun* run) {
    std::lock_guard<std::mutex> lock(mutex_);
    run_ = run;
    if (stopped_) run_->Stop();
  }

  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    run_ = nullptr;
  }

  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  // A second request stops again, which changes nothing: lines already
  // counted are written and stay counted.
  void OnInterrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (run_ != nullptr) run_->Stop();
  }

  std::mutex mutex_;
  SortRun* run_ = nullptr;
  bool stopped_ = false;
  // Last: it calls into the members above until it is destroyed, first.
  platform::InterruptWatch watch_;
};

}  // namespace

int RunSort(const CliContext& context) {
  SortOptions options;
  if (const int code = ParseSortOptions(context.args, &options);
      code != kExitOk) {
    return code;
  }

  // Before any thread exists (the DNS client starts its own), so that every
  // thread inherits the blocked signals and only the watcher takes them.
  StopOnSignal signalWatch;
  ClassifyResources resources;
  if (const int code = LoadClassifyResources(context, &resources);
      code != kExitOk) {
    return code;
  }
  if (const std::string problem = ListProblem(options.list); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return kExitRefused;
  }
  const int32_t modeId =
      options.modeId ? *options.modeId : resources.rules.pack.modes.front().id;

  const CountryResolver resolver(&resources.rules, resources.dns.get(),
                                 resources.database.get());
  TerminalView view(stderr, TerminalView::ProgressWanted(stderr, options.quiet));
  RunCounters counters;
  {
    SortRun run(&view, &resolver, &resources.rules, context.appDirectory);
    run.SetMailListPath(options.list);
    run.SetLineDelay(std::chrono::milliseconds(options.delayMs));
    if (!run.Start(options.threads, modeId)) return kExitRefused;
    std::fprintf(stderr, "Result directory: %s\n", run.resultDirectory().c_str());
    signalWatch.Arm(&run);
    view.StartProgress([&run] { return run.Counters(); });
    run.WaitUntilFinished();
    view.StopProgress();
    signalWatch.Disarm();
    counters = run.Counters();
  }
  view.PrintTable(stdout);
  std::fflush(stdout);

  if (signalWatch.stopped()) return kExitStopped;
  // Lines that were counted but not written or written and then removed by
  // another program, or a list that could not be read to its end: the run
  // did not do what it was asked.
  if (counters.unwritten > 0 || counters.lost > 0 || counters.readFailed) {
    return kExitRefused;
  }
  return kExitOk;
}

}  // namespace velmora::cli
