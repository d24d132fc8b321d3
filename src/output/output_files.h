// The per-country output files: which file a country's lines go to.

#ifndef VELMORA_OUTPUT_OUTPUT_FILES_H_
#define VELMORA_OUTPUT_OUTPUT_FILES_H_

#include <cstdint>
#include <string>
#include <unordered_map>

#include "rules/rule_tables.h"

namespace velmora {

// Every record ends with this in the output files.
constexpr char kRecordEnding[] = "\r\n";

// The output file name of `country`: the rule pack's file for it (looked up
// by the ASCII-lower-cased name), otherwise the name with \ / : * ? " < > |
// made underscores, followed by the pack's output_ext (".txt" when empty).
//
// Whatever the country name or output_ext holds, the result is one file
// name: no path separator survives in it, so it cannot lead outside the
// result directory.
std::string OutputFileName(const std::string& country,
                           const ActiveRules& rules);

// What a worker knows of a country's output: the path of its file, and the
// country's number in the run's journal once the journal gave it one.
constexpr uint32_t kNoJournalTarget = UINT32_MAX;
struct OutputTarget {
  std::string path;
  uint32_t journalTarget = kNoJournalTarget;
};

// The output files of one worker's run: `resultDirectory` followed by
// OutputFileName of each country, worked out once per country text rather
// than once per line. The rules must not change while it is in use. Not
// shared between threads.
class OutputPathCache {
 public:
  OutputPathCache(const std::string& resultDirectory, const ActiveRules& rules)
      : resultDirectory_(resultDirectory), rules_(rules) {}

  OutputTarget& TargetOf(const std::string& country);
  const std::string& PathOf(const std::string& country) {
    return TargetOf(country).path;
  }

 private:
  // Country texts come from the rule pack and the country database, so
  // there are few; past this many the cache starts over.
  static constexpr size_t kMaxEntries = 4096;

  const std::string resultDirectory_;
  const ActiveRules& rules_;
  std::unordered_map<std::string, OutputTarget> targets_;
};

}  // namespace velmora

#endif  // VELMORA_OUTPUT_OUTPUT_FILES_H_
