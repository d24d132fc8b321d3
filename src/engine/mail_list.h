// What a run makes of the mail list as a file: the checks before a run
// (that it can be opened, and is text of an 8-bit encoding), the byte-order
// mark of UTF-8 text, and the texts for the user about a list that could
// not be opened or that the run could not take whole.

#ifndef VELMORA_ENGINE_MAIL_LIST_H_
#define VELMORA_ENGINE_MAIL_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/status.h"
#include "output/run_discovery.h"
#include "platform/file_system.h"

namespace velmora {

// The message of a run started without a mail list.
extern const char kNoMailList[];

// The longest line a run sorts, in bytes without its line ending. No mail
// record is nearly this long; a longer line is left out, counted and
// reported, and never held in memory whole.
constexpr size_t kMaxLineBytes = size_t{1} << 20;

// How many of the list's first bytes tell its encoding: enough for every
// byte-order mark.
constexpr size_t kMailListHeadBytes = 4;

// The message for `path`, which could not be opened for reading with
// `openError`: that nothing is there, that it is a folder or no regular
// file (a device, FIFO or socket, which may never end), or the system's
// reason.
std::string MailListProblem(platform::FileSystem* fs, const std::string& path,
                            const std::error_code& openError);

// The message for the list `path` whose first bytes are `head` when they
// are a UTF-16 or UTF-32 byte-order mark (as Windows editors save
// "Unicode" text): read byte by byte, such a list would be sorted as
// mangled records. Empty for anything else.
std::string MailListEncodingProblem(const std::string& path,
                                    std::string_view head);

// Whether a run can sort the list at `path`, as Start checks it: a list is
// chosen, it opens, and it is not UTF-16 or UTF-32 text. The failure's
// message is the text Start shows. For front ends that check before they
// create anything.
Status CheckMailList(platform::FileSystem* fs, const std::string& path);

// Removes the UTF-8 byte-order mark that some editors put at the start of
// a text from the list's first line.
void DropUtf8ByteOrderMark(std::string* firstLine);

// Whether the open list is no longer as it was opened: its size or its
// last modification differ. False when that cannot be told.
bool MailListChanged(platform::LineReader* reader);

// What the run says at its end about lines of the list it left out.
std::string TooLongLinesText(uint64_t count);
std::string NulLinesText(uint64_t count);
std::string ListChangedText(bool lastLineLeftOut);

// The lines of the list at `path` that hold anything but blanks, the lines
// a run numbers and queues.
Status CountListLines(platform::FileSystem* fs, const std::string& path,
                      uint64_t* lines);

// The non-empty lines of `run`'s list, at `list`: as its journal counted
// them when the run read the whole list, else counted now (the lines it
// settled, when the list cannot be read).
uint64_t LinesOfRun(platform::FileSystem* fs, const RunSummary& run,
                    const std::string& list);

}  // namespace velmora

#endif  // VELMORA_ENGINE_MAIL_LIST_H_
