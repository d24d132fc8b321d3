#include "output/missing_records.h"

#include <algorithm>

namespace velmora {

namespace {

// How much of a file is read at a time while its line feeds are counted.
constexpr size_t kChunkBytes = 1 << 20;

// The line feeds among bytes [begin, end) of the file at `path`; false when
// they cannot all be read.
bool CountLineFeedsAt(platform::FileSystem* fs, const std::string& path,
                      uint64_t begin, uint64_t end, uint64_t* count) {
  *count = 0;
  std::string chunk;
  for (uint64_t at = begin; at < end; at += chunk.size()) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(kChunkBytes, end - at));
    if (!fs->ReadFile(path, at, want, &chunk).ok() || chunk.empty()) {
      return false;
    }
    *count += static_cast<uint64_t>(
        std::count(chunk.begin(), chunk.end(), '\n'));
  }
  return true;
}

}  // namespace

std::vector<uint64_t> MissingRecords(platform::FileSystem* fs,
                                     const std::string& resultDirectory,
                                     const JournalState& state) {
  std::vector<uint64_t> records(state.files.size(), 0);
  for (const JournalTarget& target : state.targets) {
    if (target.file < records.size()) records[target.file] += target.records;
  }
  std::vector<uint64_t> missing(state.files.size(), 0);
  for (size_t id = 0; id < state.files.size(); ++id) {
    const JournalFile& file = state.files[id];
    const uint64_t held = records[id] - std::min(records[id], file.gone);
    if (held == 0) continue;
    const std::string path = resultDirectory + file.name;
    platform::FileInfo info;
    if (!fs->Stat(path, &info).ok()) continue;
    // Gone, or something else in its place (a link is no file of the
    // run's): none of its records are there.
    if (info.kind != platform::FileKind::kRegular || info.link) {
      missing[id] = held;
      continue;
    }
    if (info.size >= file.end) continue;
    // Cut short: the records still whole end before its end now.
    uint64_t whole = 0;
    if (info.size > file.begin &&
        !CountLineFeedsAt(fs, path, file.begin, info.size, &whole)) {
      continue;
    }
    missing[id] = held - std::min(whole, held);
  }
  return missing;
}

uint64_t CountMissingRecords(platform::FileSystem* fs,
                             const std::string& resultDirectory,
                             const JournalState& state) {
  uint64_t total = 0;
  for (const uint64_t count : MissingRecords(fs, resultDirectory, state)) {
    total += count;
  }
  return total;
}

std::string MissingRecordsText(uint64_t count) {
  return std::to_string(count) +
         (count == 1 ? " record of that run is" : " records of that run are") +
         " missing from its files: another program removed or cut them "
         "short.";
}

}  // namespace velmora
