// A mail list that outgrows the engine's line queue, for tests that cut it
// short or remove it while a run reads it, and where a process's reader
// stands in an open file.

#ifndef VELMORA_TESTS_SUPPORT_LONG_LIST_H_
#define VELMORA_TESTS_SUPPORT_LONG_LIST_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::testing {

// The list has kLongListLines lines of kLongListLineBytes bytes each
// ("u0000000@x.de\n"); one line in ten holds an address, the rest fill the
// queue and the file as lines do, at no cost of output.
constexpr size_t kLongListLines = 1200000;
constexpr size_t kLongListLineBytes = 14;

// An offset past what the reader takes in before the queue is full, short
// of the end, three bytes into a line: where a test cuts the list.
constexpr uint64_t kLongListCut = 15500005;
static_assert(kLongListCut % kLongListLineBytes == 3, "cut mid-line");
static_assert(kLongListCut < kLongListLines * kLongListLineBytes,
              "cut short of the end");

// The whole list's text.
std::string LongList();

// The file offset of the descriptor that process `pid` holds open on
// `path`, or -1 while it holds none. OwnOpenOffset looks at this process.
int64_t OpenOffset(pid_t pid, const std::string& path);
int64_t OwnOpenOffset(const std::string& path);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_LONG_LIST_H_
