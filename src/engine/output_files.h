// The per-country output files: which file a country's lines go to, and
// appending one record to it.

#ifndef VELMORA_ENGINE_OUTPUT_FILES_H_
#define VELMORA_ENGINE_OUTPUT_FILES_H_

#include <string>

#include "platform/file_system.h"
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

// Appends `record` and the record ending to `resultDirectory` + `fileName`:
// created when missing, never truncated, opened and closed for this one
// record. The caller serialises all appends of a run.
platform::AppendStatus AppendRecordTo(const std::string& resultDirectory,
                                      const std::string& fileName,
                                      const std::string& record);

}  // namespace velmora

#endif  // VELMORA_ENGINE_OUTPUT_FILES_H_
