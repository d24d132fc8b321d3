#include "output/run_discovery.h"

#include <algorithm>

#include "output/journal_files.h"

namespace velmora {

namespace {

// Takes every intent in as if its record were whole, without looking at
// the files: for a summary of a run, which must not open files another
// run may be appending to. A failed line's intent did not go in.
void CountIntents(const DecodedJournal& journal, JournalState* state) {
  for (const auto& [fileId, chain] : journal.intents) {
    for (const JournalIntent& intent : chain) {
      if (state->done.Contains(intent.line) ||
          std::binary_search(journal.failed.begin(), journal.failed.end(),
                             intent.line)) {
        continue;
      }
      state->done.Mark(intent.line);
      ++state->targets[intent.target].records;
      ++state->written;
      if (intent.unanswered) ++state->unansweredLines;
    }
  }
}

}  // namespace

Status ReadRunSummary(platform::FileSystem* fs, const std::string& statePath,
                      RunSummary* run) {
  *run = RunSummary();
  run->statePath = statePath;
  run->resultDirectory = ResultDirectoryOfJournal(statePath);
  const size_t folderEnd = statePath.find_last_of(platform::kPathSeparator);
  run->runNumber = RunNumberOf(statePath.substr(folderEnd + 1));
  DecodedJournal journal;
  if (Status s = ReadJournal(fs, statePath, &journal); !s.ok()) return s;
  run->state = std::move(journal.state);
  if (run->state.state != RunState::kUnfinished) return Status::Ok();
  // What a killed run logged after its last state, each intent taken for a
  // record: a summary (at most the one record a killed run was writing
  // more than a repair would find).
  CountIntents(journal, &run->state);
  for (const uint64_t line : journal.failed) run->state.done.Unmark(line);
  run->state.updatedAt = std::max<int64_t>(
      run->state.updatedAt, JournalLogModifiedNs(fs, statePath) / 1000000000);
  return Status::Ok();
}

std::vector<RunSummary> RunsIn(platform::FileSystem* fs,
                               const std::string& resultDirectory,
                               const ListIdentity& list) {
  std::vector<RunSummary> runs;
  std::vector<std::string> statePaths;
  if (!JournalStatesIn(fs, resultDirectory, &statePaths).ok()) return runs;
  for (const std::string& statePath : statePaths) {
    RunSummary run;
    if (ReadRunSummary(fs, statePath, &run).ok() &&
        run.state.list.SameFile(list)) {
      runs.push_back(std::move(run));
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const RunSummary& a, const RunSummary& b) {
              if (a.state.startedAt != b.state.startedAt) {
                return a.state.startedAt > b.state.startedAt;
              }
              return a.runNumber > b.runNumber;
            });
  return runs;
}

std::vector<RunSummary> FindRuns(platform::FileSystem* fs,
                                 const std::string& resultsFolder, int levels,
                                 const ListIdentity& list) {
  std::vector<RunSummary> found;
  // The result directories: every folder down to `levels` below.
  std::vector<std::string> frontier{resultsFolder};
  for (int depth = 0; depth <= levels && !frontier.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& directory : frontier) {
      for (RunSummary& run : RunsIn(fs, directory, list)) {
        found.push_back(std::move(run));
      }
      if (depth == levels) continue;
      std::vector<std::string> names;
      if (!fs->ListDirectory(directory, &names).ok()) continue;
      for (const std::string& name : names) {
        if (name == kJournalFolder) continue;
        const std::string below = directory + name + platform::kPathSeparator;
        platform::FileInfo info;
        if (fs->Stat(below, &info).ok() &&
            info.kind == platform::FileKind::kDirectory) {
          next.push_back(below);
        }
      }
    }
    frontier = std::move(next);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const RunSummary& a, const RunSummary& b) {
                     return a.state.startedAt > b.state.startedAt;
                   });
  return found;
}

Status AbandonRun(platform::FileSystem* fs, const std::string& statePath,
                  std::time_t now) {
  DecodedJournal journal;
  if (Status s = ReadJournal(fs, statePath, &journal); !s.ok()) return s;
  JournalState state = std::move(journal.state);
  state.state = RunState::kAbandoned;
  state.updatedAt = now;
  return WriteJournalState(fs, statePath, state, true);
}

}  // namespace velmora
