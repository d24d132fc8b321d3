// Half a record at the end of an output file: bytes after the file's last
// line feed, which no run can vouch for (another program's, or a record a
// killed process was writing when nothing journaled it). They are moved
// into a file of their own beside it, kept, never deleted, so that the next
// record starts on a line of its own and nobody takes the half for whole.

#ifndef VELMORA_OUTPUT_FRAGMENTS_H_
#define VELMORA_OUTPUT_FRAGMENTS_H_

#include <cstdint>
#include <string>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora {

// Where the bytes after the last line feed of `file` (`size` bytes long)
// begin: `size` when it ends with one or is empty.
Status FindFragment(platform::WritableFile* file, uint64_t size,
                    uint64_t* from);

// Moves bytes [from, end of file) of the file at `path` into a new file
// beside it, "<name>.fragment" (or "<name>.fragment-2" and so on, up to
// "-999"), made durable before the file is cut there. `*movedTo` gets the
// new file's name. Nothing is followed through a link: the file is opened
// as OpenOutputForAppend opens it (a link refused), the new file is made
// in the file's own folder, and a name that is a link counts as taken.
Status MoveFragmentAside(platform::FileSystem* fs, const std::string& path,
                         uint64_t from, std::string* movedTo);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_FRAGMENTS_H_
