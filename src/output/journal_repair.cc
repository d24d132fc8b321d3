#include "output/journal_repair.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "base/checksum.h"
#include "output/fragments.h"
#include "output/journal_files.h"
#include "output/output_file.h"

namespace velmora {

namespace {

// Takes in the intents whose records are whole in their files, cuts back
// what did not go in whole and moves aside what no intent vouches for.
Status ApplyIntents(platform::FileSystem* fs, const std::string& directory,
                    const DecodedJournal& journal, JournalState* state,
                    std::vector<std::string>* notes) {
  for (const auto& [fileId, chain] : journal.intents) {
    JournalFile& file = state->files[fileId];
    const std::string path = directory + file.name;
    std::unique_ptr<platform::WritableFile> handle;
    platform::FileInfo info;
    // Nothing there: none of the intents went in. A link is not followed:
    // what it leads to is no file of the run's.
    if (!fs->Stat(path, &info).ok() ||
        info.kind != platform::FileKind::kRegular || info.link) {
      continue;
    }
    if (Status s = OpenOutputForAppend(fs, path, &handle); !s.ok()) return s;
    uint64_t size = 0;
    if (Status s = handle->Size(&size); !s.ok()) return s;
    uint64_t end = file.end;
    bool cut = false;
    std::string bytes;
    for (const JournalIntent& intent : chain) {
      bytes.resize(intent.length);
      size_t got = 0;
      // A line the run settled as failed did not go in, whatever the file
      // holds there: it is sorted again.
      const bool whole =
          !std::binary_search(journal.failed.begin(), journal.failed.end(),
                              intent.line) &&
          intent.offset + intent.length <= size &&
          handle->ReadAt(intent.offset, intent.length, bytes.data(), &got)
              .ok() &&
          got == intent.length && Crc32(bytes) == intent.crc;
      if (!whole) {
        end = intent.offset;
        cut = true;
        break;
      }
      end = intent.offset + intent.length;
      JournalTarget& target = state->targets[intent.target];
      if (!state->done.Contains(intent.line)) {
        state->done.Mark(intent.line);
        ++target.records;
        ++state->written;
        if (intent.unanswered) ++state->unansweredLines;
      }
    }
    file.end = end;
    if (size <= end) continue;
    if (cut) {
      // This run's own record cut short, and what it appended after it:
      // the lines are not settled and go out again.
      if (Status s = handle->Truncate(end); !s.ok()) return s;
    } else {
      handle.reset();
      std::string movedTo;
      if (Status s = MoveFragmentAside(fs, path, end, &movedTo); !s.ok()) {
        return s;
      }
      notes->push_back("\"" + file.name + "\" ended in " +
                       std::to_string(size - end) +
                       " bytes that no record of the run vouches for: they "
                       "were moved to \"" +
                       movedTo + "\".");
    }
  }
  return Status::Ok();
}

}  // namespace

Status RecoverJournals(platform::FileSystem* fs,
                       const std::string& resultDirectory,
                       const ListIdentity& list, std::time_t now,
                       bool leaveDamaged, std::vector<std::string>* notes,
                       std::string* damagedState) {
  std::vector<std::string> statePaths;
  if (Status s = JournalStatesIn(fs, resultDirectory, &statePaths); !s.ok()) {
    return s;
  }
  // All of them read first: a damaged one refuses the start before any
  // other is repaired.
  std::vector<std::pair<std::string, DecodedJournal>> unrepaired;
  std::vector<std::string> left;
  for (const std::string& statePath : statePaths) {
    // The state alone tells whose run it is and whether anything follows
    // it; only a killed run's log and failed lines are read.
    JournalState state;
    Status read = ReadJournalState(fs, statePath, &state);
    DecodedJournal journal;
    if (read.ok() && state.state == RunState::kUnfinished &&
        state.logFollows != LogFollows::kNo) {
      read = ReadJournal(fs, statePath, &journal);
    }
    if (IsDamagedJournal(read)) {
      if (leaveDamaged) continue;
      // Another list's run, whose state says which: its files are not
      // repaired, and this run, which moves aside half a record it finds
      // at a file's end before its first record there, goes on beside it.
      if (!state.list.path.empty() && !state.list.SameFile(list)) {
        left.push_back(DamagedJournalLeft(statePath, read));
        continue;
      }
      if (damagedState != nullptr) *damagedState = statePath;
      return read;
    }
    // Removed meanwhile: no run's any more.
    if (!read.ok() || state.state != RunState::kUnfinished) continue;
    // Nothing follows the state, or (a journal that did not say) no log of
    // its generation is there: the state has it all. A run killed with its
    // log lost, emptied or of another generation still has its files
    // compared with the state's ends below.
    if (state.logFollows == LogFollows::kNo ||
        (state.logFollows == LogFollows::kUnknown && !journal.logRead)) {
      continue;
    }
    unrepaired.emplace_back(statePath, std::move(journal));
  }
  for (auto& [statePath, journal] : unrepaired) {
    JournalState state = journal.state;
    // Files the log says nothing more of are looked at too: bytes a power
    // loss left after their last record, the intent for them lost, or a
    // log that is lost itself.
    for (uint32_t id = 0; id < state.files.size(); ++id) journal.intents[id];
    if (Status s = ApplyIntents(fs, resultDirectory, journal, &state, notes);
        !s.ok()) {
      return s;
    }
    ++state.generation;
    state.updatedAt = now;
    state.logFollows = LogFollows::kNo;
    // Durable: a repair is rare, and what it cut back must stay cut.
    if (Status s = WriteJournalState(fs, statePath, state, true); !s.ok()) {
      return s;
    }
    (void)RemoveJournalLog(fs, statePath);
  }
  notes->insert(notes->end(), left.begin(), left.end());
  return Status::Ok();
}

std::string DamagedJournalRefusal(const std::string& statePath,
                                  const Status& damage) {
  return "The run's journal \"" + statePath + "\" is damaged (" +
         DamagedJournalReason(damage) + "): nothing was changed.";
}

std::string DamagedJournalLeft(const std::string& statePath,
                               const Status& damage) {
  return "The journal \"" + statePath +
         "\" of a run of another list is damaged (" +
         DamagedJournalReason(damage) +
         "): it was left as it is, and that run cannot be resumed.";
}

}  // namespace velmora
