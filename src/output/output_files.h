// The per-country output files: which file a country's lines go to.

#ifndef VELMORA_OUTPUT_OUTPUT_FILES_H_
#define VELMORA_OUTPUT_OUTPUT_FILES_H_

#include <string>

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

}  // namespace velmora

#endif  // VELMORA_OUTPUT_OUTPUT_FILES_H_
