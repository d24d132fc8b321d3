// Private-profile (INI) files, standing where the Windows private-profile
// functions would: one value read or written at a time, by section and key.
//
// Section and key names compare without regard to ASCII letter case. Reading
// trims blanks around a value and one pair of enclosing quotes, as the
// Windows functions do. Writing keeps every other section, key and comment
// of the file, and replaces the file as a whole (a temporary file renamed
// over it) so that a failed write never leaves half a file.

#ifndef VELMORA_PLATFORM_PRIVATE_PROFILE_H_
#define VELMORA_PLATFORM_PRIVATE_PROFILE_H_

#include <string>

#include "base/status.h"
#include "platform/file_system.h"

namespace velmora::platform {

// The value of `key` in `section` of the file at `path`, or `defaultValue`
// when the file, the section or the key is missing. At most
// `bufferSize` - 1 characters are returned, as from a buffer of that size.
std::string ReadProfileString(FileSystem* fs, const std::string& path,
                              const std::string& section,
                              const std::string& key,
                              const std::string& defaultValue,
                              size_t bufferSize);

// Writes `key`=`value` into `section`, creating the file and the section when
// missing. On failure the file is unchanged.
Status WriteProfileString(FileSystem* fs, const std::string& path,
                          const std::string& section, const std::string& key,
                          const std::string& value);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_PRIVATE_PROFILE_H_
