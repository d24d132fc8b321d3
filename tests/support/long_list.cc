/*
 * Builds the long list's text and reads a process's position in an open file from Linux's /proc;
 * both offset functions share OffsetUnder, which finds the descriptor by its link target and takes
 * the offset from the matching fdinfo entry.
 */
#include "support/long_list.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velmora::testing {

namespace {

// The file offset of the descriptor that the process whose /proc folder is
// `proc` holds open on `path`, or -1.
int64_t OffsetUnder(const std::string& proc, const std::string& path) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(proc + "/fd", error)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    if (linkError || target.string() != path) continue;
    std::ifstream in(proc + "/fdinfo/" + entry.path().filename().string());
    const std::string info(std::istreambuf_iterator<char>(in), {});
    if (info.compare(0, 4, "pos:") != 0) continue;
    // Given "pos:", a tab and 28, this parses what follows the colon; stoll skips the tab and
    // stops at the line's end, giving 28.
    return std::stoll(info.substr(4));
  }
  return -1;
}

}  // namespace

std::string LongList() {
  std::string text;
  text.reserve(kLongListLines * kLongListLineBytes);
  for (size_t i = 0; i < kLongListLines; ++i) {
    char line[kLongListLineBytes + 1];
    std::snprintf(line, sizeof line, "u%07zu%cx.de\n", i,
                  i % 10 == 0 ? '@' : '-');
    text.append(line, kLongListLineBytes);
  }
  return text;
}

int64_t OpenOffset(pid_t pid, const std::string& path) {
  return OffsetUnder("/proc/" + std::to_string(pid), path);
}

int64_t OwnOpenOffset(const std::string& path) {
  return OffsetUnder("/proc/self", path);
}

}  // namespace velmora::testing
