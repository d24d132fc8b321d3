#include "output/run_discovery.h"

#include <algorithm>

#include "output/journal_files.h"

namespace velmora {

namespace {

// Takes every intent in as if its record were whole, without looking at
// the files: for a summary of a run, which must not open files another
// run may be appending to. A failed line's intent did not go in. The
// records by file stay as the state counts them: what the files are
// compared with (MissingRecords), records that a repair would not find
// whole being sorted again rather than missing.
void CountIntents(const DecodedJournal& journal, JournalState* state) {
  for (const auto& [fileId, chain] : journal.intents) {
    for (const JournalIntent& intent : chain) {
      if (state->done.Contains(intent.line) ||
          std::binary_search(journal.failed.begin(), journal.failed.end(),
                             intent.line)) {
        continue;
      }
      state->done.Mark(intent.line);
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
  run->settled = run->state.done.Count();
  if (run->state.state != RunState::kUnfinished) return Status::Ok();
  // What a killed run logged after its last state, each intent taken for a
  // record: a summary (at most the one record a killed run was writing
  // more than a repair would find).
  CountIntents(journal, &run->state);
  // The failed lines are counted out rather than taken out of the set:
  // below its mark that would take memory in proportion to how far the
  // mark is, which a summary of any journal must not spend.
  uint64_t failed = 0;
  for (const uint64_t line : journal.failed) {
    if (run->state.done.Contains(line)) ++failed;
  }
  run->settled = run->state.done.Count() - failed;
  run->state.updatedAt = std::max<int64_t>(
      run->state.updatedAt, JournalLogModifiedNs(fs, statePath) / 1000000000);
  return Status::Ok();
}

std::vector<RunSummary> RunsIn(platform::FileSystem* fs,
                               const std::string& resultDirectory,
                               const ListIdentity& list,
                               std::vector<DamagedRun>* damaged) {
  std::vector<RunSummary> runs;
  std::vector<std::string> statePaths;
  if (Status s = JournalStatesIn(fs, resultDirectory, &statePaths); !s.ok()) {
    // Its journals cannot be listed: any of them may be the list's.
    if (damaged != nullptr) {
      damaged->push_back(DamagedRun{
          JournalFolderOf(resultDirectory),
          DamagedJournal("its folder cannot be read: " +
                         (s.code() ? s.code().message() : s.message()))});
    }
    return runs;
  }
  for (const std::string& statePath : statePaths) {
    // The state says whose run it is; only the list's are read whole.
    JournalState state;
    Status read = ReadJournalState(fs, statePath, &state);
    RunSummary run;
    if (read.ok()) {
      if (!state.list.SameFile(list)) continue;
      read = ReadRunSummary(fs, statePath, &run);
    }
    if (IsDamagedJournal(read)) {
      if (damaged != nullptr) damaged->push_back(DamagedRun{statePath, read});
      continue;
    }
    if (read.ok()) runs.push_back(std::move(run));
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
                                 const ListIdentity& list,
                                 std::vector<DamagedRun>* damaged) {
  std::vector<RunSummary> found;
  // The result directories: every folder down to `levels` below.
  std::vector<std::string> frontier{resultsFolder};
  for (int depth = 0; depth <= levels && !frontier.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& directory : frontier) {
      for (RunSummary& run : RunsIn(fs, directory, list, damaged)) {
        found.push_back(std::move(run));
      }
      if (depth == levels) continue;
      std::vector<std::string> names;
      if (!fs->ListDirectory(directory, &names).ok()) continue;
      std::sort(names.begin(), names.end());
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
  // Repaired before: its state has it all.
  JournalState state;
  if (Status s = ReadJournalState(fs, statePath, &state); !s.ok()) return s;
  state.state = RunState::kAbandoned;
  state.updatedAt = now;
  return WriteJournalState(fs, statePath, state, true);
}

}  // namespace velmora
