#include "engine/mail_list.h"

#include "platform/file_system.h"

namespace velmora {

std::string MailListProblem(const std::string& path,
                            const std::error_code& openError) {
  const std::string file = "The mail list file \"" + path + "\"";
  if (!platform::PathExists(path)) return file + " does not exist!";
  if (platform::IsDirectory(path)) return file + " is a folder, not a file!";
  if (!platform::IsRegularFile(path)) {
    return file + " is not a regular file (a device, FIFO or socket)!";
  }
  const std::string reason =
      openError ? openError.message() : std::string("unknown error");
  return file + " cannot be read: " + reason + "!";
}

}  // namespace velmora
