// Why a mail list cannot be sorted, in words for the user: the message of
// a Start that could not open its list, naming the file; and how many
// lines a list has.

#ifndef VELMORA_ENGINE_MAIL_LIST_H_
#define VELMORA_ENGINE_MAIL_LIST_H_

#include <cstdint>
#include <string>
#include <system_error>

#include "base/status.h"

#include "platform/file_system.h"

namespace velmora {

// The message for `path`, which could not be opened for reading with
// `openError`: that nothing is there, that it is a folder or no regular
// file (a device, FIFO or socket, which may never end), or the system's
// reason.
std::string MailListProblem(platform::FileSystem* fs, const std::string& path,
                            const std::error_code& openError);

// The lines of the list at `path` that hold anything but blanks, the lines
// a run numbers and queues.
Status CountListLines(platform::FileSystem* fs, const std::string& path,
                      uint64_t* lines);

}  // namespace velmora

#endif  // VELMORA_ENGINE_MAIL_LIST_H_
