/*
 * Sets up and times whole sorts. WholeSorts writes the synthetic list into a ScratchDir, lets one
 * SortRun resolve its domains from InstantResolver's fixed table, and repeats start, wait, check
 * and cleanup, the last two off the clock. SortAddress and that table must agree on the form of a
 * domain, or nothing would resolve.
 */
#include "bench_support.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "engine/sort_run.h"
#include "platform/file_system.h"
#include "rules/rule_tables.h"

namespace velmora {
namespace bench {

std::string SortAddress(int i) {
  return "user" + std::to_string(i) + "@d" +
         std::to_string(i % (kSortCountries + 1)) + ".example";
}

InstantResolver::InstantResolver() {
  for (int i = 0; i < kSortCountries; ++i) {
    table_["d" + std::to_string(i) + ".example"] =
        "Country" + std::to_string(i);
  }
}

std::string InstantResolver::ResolveCountry(const std::string& domain, int32_t,
                                            ResolveNotes*) const {
  const auto found = table_.find(domain);
  return found == table_.end() ? std::string() : found->second;
}

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX")
          .string();
  // mkdtemp replaces the X's in place, so the pattern must be writable and afterwards holds the
  // real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern + "/";
}

ScratchDir::~ScratchDir() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WholeSorts(benchmark::State& state, RunView* view,
                const JournalOptions& journal, bool keepJournal) {
  const int threads = static_cast<int>(state.range(0));
  ScratchDir app;
  std::string list;
  for (int i = 0; i < kSortLines; ++i) list += SortAddress(i) + "\r\n";
  (void)platform::ReplaceFileContents(platform::RealFileSystem(),
                                      app.path() + "list.txt", list);
  ActiveRules rules;
  rules.pack.defaults.result_dir = "Result";
  InstantResolver resolver;
  SortRun run(view, &resolver, &rules, app.path());
  run.SetJournalOptions(journal);
  if (!keepJournal) {
    // A list the run does not open itself is no file a journal could tell
    // again: the run keeps none, and all else is as it was.
    run.SetLineReaderFactory(
        [](const std::string& path,
           std::unique_ptr<platform::LineReader>* reader) {
          return platform::RealFileSystem()->OpenLineReader(path, reader);
        });
  }
  run.SetLineDelay(std::chrono::milliseconds(0));
  run.SetMailListPath(app.path() + "list.txt");
  for (auto _ : state) {
    run.Start(threads, std::nullopt);
    run.WaitUntilFinished();
    state.PauseTiming();
    if (run.Counters().checked != static_cast<uint32_t>(kSortLines)) {
      state.SkipWithError("not every line was counted");
    }
    // Each pass has to create its result files anew, not find those of the pass before.
    std::filesystem::remove_all(app.path() + "Result");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSortLines);
}

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    // Skips the rest of the line, so the next read starts at a key.
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

}  // namespace bench
}  // namespace velmora
