// velmora-cli sort [--mode MODE] [--threads N] [--delay-ms MS]
// [--output-dir DIR] [--json FILE] [--explain FILE] [--quiet]
// [--resume | --again] LIST: one run of the engine, as the window's Start
// runs it (or the rest of an unfinished one), waited for, then the final
// table on stdout, a summary on stderr and, when asked, the JSON report
// and the explanation of every name asked.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/number_parse.h"
#include "base/thread_annotations.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/explain_csv.h"
#include "cli/figures.h"
#include "cli/options.h"
#include "cli/resources.h"
#include "cli/results_folder.h"
#include "cli/sort_report.h"
#include "cli/terminal_view.h"
#include "engine/mail_list.h"
#include "engine/sort_run.h"
#include "output/journal_repair.h"
#include "output/missing_records.h"
#include "output/output_files.h"
#include "output/run_discovery.h"
#include "output/run_identity.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "resolve/country_resolver.h"

namespace velmora::cli {

namespace {

// ChooseRunToResume's "a finished run: nothing to do" (exit 0).
constexpr int kExitNothingToResume = -1;

// What ends the refusal of a damaged journal: the way on.
constexpr char kSortAfresh[] =
    " To sort the list afresh beside it, use --again.";

struct SortOptions {
  std::string mode;  // as given; empty for the pack's first
  int threads = kDefaultThreadCount;
  int delayMs = static_cast<int>(kDefaultLineDelay.count());
  bool quiet = false;
  std::string json;       // the report's file; empty for none
  std::string explain;    // the explanation's file; empty for none
  std::string outputDir;  // where the result directory goes; empty: app dir
  bool resume = false;    // the rest of the list's unfinished run
  bool again = false;     // the whole list once more beside what is there
  std::string list;
};

// Reads the command's options into `*options`; a usage error's exit code,
// or kExitOk.
int ParseSortOptions(const std::vector<std::string>& args,
                     SortOptions* options) {
  OptionReader reader(args, {{"--mode", true},
                             {"--threads", true},
                             {"--delay-ms", true},
                             {"--json", true},
                             {"--explain", true},
                             {"--output-dir", true},
                             {"--quiet", false},
                             {"--resume", false},
                             {"--again", false}});
  bool haveList = false;
  for (OptionReader::Argument arg; reader.Next(&arg);) {
    if (!arg.status.ok()) return UsageError(arg.status.message());
    const std::string& value = arg.value;
    if (arg.Is("--mode")) {
      // Which modes there are is known once the rule pack is loaded.
      if (value.empty()) return UsageError("--mode needs a mode");
      options->mode = value;
    } else if (arg.Is("--threads")) {
      const std::optional<int64_t> number = ParseInteger(value);
      if (!number) {
        return UsageError("--threads needs a number, not \"" + value + "\"");
      }
      // Refused here, before any thread exists: a slip of the finger must
      // not start threads until the system refuses.
      if (*number > kMaxThreadCount) {
        return UsageError("--threads takes at most " +
                          std::to_string(kMaxThreadCount) +
                          " worker threads, not " + value);
      }
      // Zero and negative counts are the engine's to refuse, as in the
      // window.
      options->threads = static_cast<int>(std::max<int64_t>(*number, INT_MIN));
    } else if (arg.Is("--delay-ms")) {
      const std::optional<int64_t> delay = ParseIntegerIn(value, 0, INT_MAX);
      if (!delay) {
        return UsageError("--delay-ms needs a number of milliseconds, not \"" +
                          value + "\"");
      }
      options->delayMs = static_cast<int>(*delay);
    } else if (arg.Is("--json")) {
      if (value.empty()) return UsageError("--json needs a file");
      options->json = value;
    } else if (arg.Is("--explain")) {
      if (value.empty()) return UsageError("--explain needs a file");
      options->explain = value;
    } else if (arg.Is("--output-dir")) {
      if (value.empty()) return UsageError("--output-dir needs a folder");
      options->outputDir = value;
    } else if (arg.Is("--quiet")) {
      options->quiet = true;
    } else if (arg.Is("--resume")) {
      options->resume = true;
    } else if (arg.Is("--again")) {
      options->again = true;
    } else if (LooksLikeOption(arg.text)) {
      return UsageError("unknown option " + arg.text);
    } else if (haveList) {
      return UsageError("sort takes one LIST");
    } else {
      options->list = arg.text;
      haveList = true;
    }
  }
  if (!haveList) return UsageError("sort needs a LIST");
  if (options->resume && options->again) {
    return UsageError("--resume and --again exclude each other");
  }
  return kExitOk;
}

constexpr char kJsonReport[] = "The JSON report";
constexpr char kExplanation[] = "The explanation";

// Why `what` ("The JSON report") cannot go to `path`, or an empty text when
// it can, as far as can be told before the run: a long run must not end in
// a report with nowhere to go.
std::string ReportFileProblem(const char* what, const std::string& path) {
  if (path.empty()) return std::string();
  const size_t slash = path.rfind(platform::kPathSeparator);
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (!platform::IsDirectory(folder)) {
    return std::string(what) + " \"" + path +
           "\" cannot be written: its folder does not exist!";
  }
  if (platform::IsDirectory(path)) {
    return std::string(what) + " \"" + path +
           "\" cannot be written: it is a folder!";
  }
  return std::string();
}

// Writes `contents` to `path`, replacing the file whole; false, said on
// stderr, when it cannot be written.
bool WriteReportFile(const char* what, const std::string& path,
                     const std::string& contents) {
  const Status written = platform::ReplaceFileContents(
      platform::RealFileSystem(), path, contents);
  if (written.ok()) return true;
  std::fprintf(stderr, "%s \"%s\" could not be written: %s!\n", what,
               path.c_str(), written.code().message().c_str());
  return false;
}

bool WriteJsonReport(const std::string& path, const SortReport& report) {
  return WriteReportFile(kJsonReport, path, ReportJson(report));
}

// The final table with each row's output file, from the finished run.
std::vector<ReportRow> ReportRows(const SortRun& run,
                                  const ActiveRules& rules) {
  std::vector<ReportRow> rows;
  for (const CountryStats& row : run.Rows()) {
    rows.push_back(
        ReportRow{row.name, row.count,
                  OutputFilePath(run.resultDirectory(), row.name, rules)});
  }
  return rows;
}

// Turns the user's stop request (Ctrl+C, SIGTERM) into the Stop button for
// as long as it lives.
class StopOnSignal {
 public:
  StopOnSignal() : watch_([this] { OnInterrupt(); }) {}

  // The run that a signal stops, once it has started.
  void Arm(SortRun* run) {
    MutexLock lock(&mutex_);
    run_ = run;
    if (stopped_) run_->Stop();
  }

  void Disarm() {
    MutexLock lock(&mutex_);
    run_ = nullptr;
  }

  bool stopped() {
    MutexLock lock(&mutex_);
    return stopped_;
  }

 private:
  // A second request stops again, which changes nothing: lines already
  // counted are written and stay counted.
  void OnInterrupt() {
    MutexLock lock(&mutex_);
    stopped_ = true;
    if (run_ != nullptr) run_->Stop();
  }

  Mutex mutex_;
  SortRun* run_ GUARDED_BY(mutex_) = nullptr;
  bool stopped_ GUARDED_BY(mutex_) = false;
  // Last: it calls into the members above until it is destroyed, first.
  platform::InterruptWatch watch_;
};

// "2026-12-17 14:03:22", local time.
std::string Clock(int64_t seconds) {
  return platform::FormatLocalTime("%Y-%m-%d %H:%M:%S",
                                   static_cast<std::time_t>(seconds), 64);
}

// A sort of a list that the result directory it would write to already
// holds a run of (the same list, unchanged) is refused, with the figures
// and the ways on: a mistaken second run would put every line written so
// far into its file twice. kExitRefused then, else kExitOk.
int RefuseASecondRun(const SortRun& run, const std::string& list) {
  ListIdentity identity;
  // A list that cannot be read is for the run to refuse, naming it.
  if (!IdentifyList(platform::RealFileSystem(), list, &identity).ok()) {
    return kExitOk;
  }
  const std::string directory = run.ResultDirectoryNow();
  for (const RunSummary& earlier : run.RunsOfList()) {
    if (earlier.resultDirectory != directory ||
        earlier.state.list != identity ||
        earlier.state.state == RunState::kAbandoned) {
      continue;
    }
    const std::string lines =
        GroupDigits(LinesOfRun(platform::RealFileSystem(), earlier, list));
    // Records of that run another program took away since: a second run
    // would not put them back, and the user should know before choosing.
    std::string missing;
    if (const uint64_t count = CountMissingRecords(
            platform::RealFileSystem(), earlier.resultDirectory,
            earlier.state);
        count > 0) {
      missing = MissingRecordsText(count) + "\n";
    }
    if (earlier.state.state == RunState::kUnfinished) {
      std::fprintf(
          stderr,
          "An unfinished run of this list is in %s: %s of %s lines sorted, "
          "stopped at %s.\n%sGive --resume to sort the rest of it, or "
          "--again to sort the whole list once more beside what is there.\n",
          directory.c_str(), GroupDigits(earlier.settled).c_str(),
          lines.c_str(), Clock(earlier.state.updatedAt).c_str(),
          missing.c_str());
    } else {
      std::fprintf(stderr,
                   "A finished run of this list is in %s: %s lines sorted, "
                   "finished at %s.\n%sGive --again to sort the whole list "
                   "once more beside what is there.\n",
                   directory.c_str(), lines.c_str(),
                   Clock(earlier.state.updatedAt).c_str(), missing.c_str());
    }
    return kExitRefused;
  }
  return kExitOk;
}

// The run --resume continues: the most recent unfinished run of the list
// in the result directories, whatever their date. kExitOk with `*found`
// set to go on; otherwise the exit code, what happened said: a damaged
// journal that may be the list's run, a finished run (nothing to do), none
// at all, or a --mode other than the run's.
int ChooseRunToResume(const SortRun& run, const SortOptions& options,
                      const RuleMode& mode, const std::string& resultsFolder,
                      RunSummary* found) {
  std::vector<DamagedRun> damaged;
  const std::vector<RunSummary> runs = run.RunsOfList(&damaged);
  for (const RunSummary& earlier : runs) {
    if (earlier.state.state != RunState::kUnfinished) continue;
    if (!options.mode.empty() && mode.id != earlier.state.modeId) {
      return UsageError(
          "--mode " + options.mode + ": the run of this list in " +
          earlier.resultDirectory + " sorts by mode " +
          std::to_string(earlier.state.modeId) + " (" + earlier.state.modeKey +
          "); a resumed run keeps its mode");
    }
    *found = earlier;
    return kExitOk;
  }
  // A damaged journal may be the unfinished run asked for: no run to
  // resume, and no reason to say there is none, or that the list's run
  // finished.
  if (!damaged.empty()) {
    std::fprintf(stderr, "%s%s\n",
                 DamagedJournalRefusal(damaged.front().statePath,
                                       damaged.front().damage)
                     .c_str(),
                 kSortAfresh);
    return kExitRefused;
  }
  for (const RunSummary& earlier : runs) {
    if (earlier.state.state != RunState::kFinished) continue;
    std::fprintf(stderr,
                 "The run of this list in %s finished at %s: there is "
                 "nothing to resume.\n",
                 earlier.resultDirectory.c_str(),
                 Clock(earlier.state.updatedAt).c_str());
    return kExitNothingToResume;
  }
  std::fprintf(stderr,
               "No unfinished run of \"%s\" is in the result directories of "
               "%s: there is nothing to resume.\n",
               options.list.c_str(), resultsFolder.c_str());
  return kExitRefused;
}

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
  if (const int code = LoadClassifyResources(context, options.mode, &resources);
      code != kExitOk) {
    return code;
  }
  for (const auto& [what, path] :
       {std::pair{kJsonReport, options.json},
        std::pair{kExplanation, options.explain}}) {
    if (const std::string problem = ReportFileProblem(what, path);
        !problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return kExitRefused;
    }
  }
  // A list the run would refuse is refused before --output-dir's folders
  // are made: a refused run creates nothing.
  if (const Status list =
          CheckMailList(platform::RealFileSystem(), options.list);
      !list.ok()) {
    std::fprintf(stderr, "%s\n", list.message().c_str());
    return kExitRefused;
  }
  std::string resultsFolder;
  if (const Status chosen =
          ChooseResultsFolder(platform::RealFileSystem(), context.appDirectory,
                              options.outputDir, &resultsFolder);
      !chosen.ok()) {
    std::fprintf(stderr, "%s\n", chosen.message().c_str());
    return kExitRefused;
  }

  const CountryResolver resolver(&resources.rules, resources.dns.get(),
                                 resources.database.get());
  TerminalView view(stderr,
                    TerminalView::ProgressWanted(stderr, options.quiet));
  SortReport report;
  report.list = options.list;
  report.modeId = resources.mode.id;
  report.modeKey = resources.mode.key;
  report.modeLabel = resources.mode.label;
  report.threads = options.threads;
  report.delayMs = options.delayMs;
  bool reportWritten = true;
  bool explanationWritten = true;
  {
    SortRun run(&view, &resolver, &resources.rules, resultsFolder);
    run.SetMailListPath(options.list);
    run.SetLineDelay(std::chrono::milliseconds(options.delayMs));
    run.SetExplain(!options.explain.empty());
    run.SetDamagedJournals(options.again, kSortAfresh);
    // What is there already of this list decides what this run is.
    RunSummary resumed;
    if (options.resume) {
      const int code = ChooseRunToResume(run, options, resources.mode,
                                         resultsFolder, &resumed);
      if (code == kExitNothingToResume) return kExitOk;
      if (code != kExitOk) return code;
      for (const RuleMode& mode : resources.rules.pack.modes) {
        if (mode.id == resumed.state.modeId) {
          report.modeId = mode.id;
          report.modeKey = mode.key;
          report.modeLabel = mode.label;
        }
      }
    } else if (!options.again) {
      if (const int code = RefuseASecondRun(run, options.list);
          code != kExitOk) {
        return code;
      }
    }
    // A report of an earlier run at FILE must not stand for this one, nor
    // one that says this run finished when it was killed: the old one goes
    // before the run starts, and a document saying that the run is under
    // way takes its place once it has (below).
    if (!options.json.empty()) (void)std::remove(options.json.c_str());
    // Nor may an explanation of another run.
    if (!options.explain.empty()) (void)std::remove(options.explain.c_str());
    // What the run says at its end goes into the summary, after its
    // totals; a short run may end before Start has returned.
    view.HoldMessages();
    const auto started = std::chrono::steady_clock::now();
    const bool running = options.resume
                             ? run.Resume(options.threads, resumed.statePath)
                             : run.Start(options.threads, resources.mode.id);
    if (!running) {
      for (const std::string& refusal : view.TakeHeldMessages()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
      }
      return kExitRefused;
    }
    std::fprintf(stderr, "Result directory: %s\n",
                 run.resultDirectory().c_str());
    if (!options.json.empty()) {
      report.running = true;
      report.resultDirectory = run.resultDirectory();
      report.counters = run.Counters();
      report.rows = ReportRows(run, resources.rules);
      reportWritten = WriteJsonReport(options.json, report);
      report.running = false;
    }
    signalWatch.Arm(&run);
    view.StartProgress([&run] { return run.Counters(); });
    run.WaitUntilFinished();
    view.StopProgress();
    signalWatch.Disarm();
    report.elapsedSeconds = std::chrono::duration<double>(
                                std::chrono::steady_clock::now() - started)
                                .count();
    report.resultDirectory = run.resultDirectory();
    report.counters = run.Counters();
    report.rows = ReportRows(run, resources.rules);
    // Whatever the run's end, even a stop: the lines it sorted.
    if (const ExplainTable* explanation = run.explanation()) {
      explanationWritten = WriteReportFile(kExplanation, options.explain,
                                           ExplainCsv(*explanation));
      if (explanationWritten) {
        report.explainFile = options.explain;
        report.explainedNames = explanation->Size();
      }
    }
  }
  {
    dns::NameProbeResult probe;
    report.dnsProbed = resolver.NameProbe(report.modeId, &probe);
    report.dnsRewriters = std::move(probe.rewriters);
  }
  report.stopped = signalWatch.stopped();
  report.messages = view.TakeHeldMessages();
  // A DNS client that stopped asking mid-run: the lines it could no longer
  // ask about are counted as DNS never answered (above); this says why.
  if (resources.dns != nullptr) {
    if (const Status failed = resources.dns->Failure(); !failed.ok()) {
      report.messages.push_back(failed.Describe());
    }
  }
  view.PrintTable(stdout);
  std::fflush(stdout);
  const std::string summary = SummaryText(report);
  std::fwrite(summary.data(), 1, summary.size(), stderr);

  if (!options.json.empty()) {
    reportWritten = WriteJsonReport(options.json, report) && reportWritten;
  }
  std::fflush(stderr);

  if (report.stopped) return kExitStopped;
  // Lines that were counted but not written or written and then removed by
  // another program, a list that could not be read to its end, a run
  // stopped by a full disk or a journal it could not write, or a report
  // asked for and not written: the run did not do what it was asked.
  const RunCounters& counters = report.counters;
  if (counters.unwritten > 0 || counters.lost > 0 || counters.readFailed ||
      counters.diskFull || counters.journalFailed || counters.threadFailed ||
      !reportWritten || !explanationWritten) {
    return kExitRefused;
  }
  return kExitOk;
}

}  // namespace velmora::cli
