// The per-country output files: which file a country's lines go to.

#ifndef VELMORA_OUTPUT_OUTPUT_FILES_H_
#define VELMORA_OUTPUT_OUTPUT_FILES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "rules/rule_tables.h"

namespace velmora {

// Every record ends with this in the output files.
constexpr char kRecordEnding[] = "\r\n";

// Room kept, in the longest name a folder takes, for the name of a
// fragment moved aside beside an output file and the temporary name it is
// written under (".fragment-999.XXXXXX").
constexpr size_t kFragmentNameRoom = 20;

// The longest output file name in a folder that takes names of 255 bytes
// (Linux's NAME_MAX; Windows takes 255 UTF-16 units, which a name of 255
// bytes of UTF-8 never exceeds).
constexpr size_t kMaxOutputFileName = 255 - kFragmentNameRoom;

// The longest output file name `resultDirectory` takes: what the system
// allows there (platform::LongestFileName: on Windows the directory's own
// path counts too) less kFragmentNameRoom.
size_t LongestOutputFileName(const std::string& resultDirectory);

// Whether `name` is a plain name of a file in a result directory, on every
// system: not empty, not "." or "..", without a path separator (/ or \\) or
// a colon (a drive, "C:x", or a Windows stream), without a NUL or another
// control character, and no Windows device name (CON, PRN, AUX, NUL, COM1
// to COM9, LPT1 to LPT9, in any case, with or without an extension). Every
// name a journal holds must be one, and every output file name is.
bool IsPlainFileName(std::string_view name);

// The output file name of `country`: the rule pack's file for it (looked up
// by the ASCII-lower-cased name), otherwise the name with \ / : * ? " < > |
// made underscores, followed by the pack's output_ext (".txt" when empty).
//
// Whatever the country name or output_ext holds, the result is one file
// name: no path separator survives in it, so it cannot lead outside the
// result directory; control characters become underscores; a Windows
// device name gets an underscore before it ("_CON.txt"); a name longer
// than `longest` bytes keeps its beginning and extension with a hash of
// the whole name between them.
std::string OutputFileName(const std::string& country, const ActiveRules& rules,
                           size_t longest = kMaxOutputFileName);

// The full path of `country`'s output file in `resultDirectory`, its name
// fitted to what the directory takes.
std::string OutputFilePath(const std::string& resultDirectory,
                           const std::string& country,
                           const ActiveRules& rules);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_OUTPUT_FILES_H_
