// The floor of a sort: what the output rule alone costs. For every counted
// line of a list, open its country's file (created when missing, appended
// to), write the record and its CR LF in one write, and close the file,
// one line after another, with nothing else in between.
//
//   e2e_floor PLAN DIR
//
// PLAN holds one "FILE\tRECORD" line per counted line of the list, in list
// order (bench/e2e/world.py writes it); the files are made in DIR, which
// must exist. The plan is read in slices outside the timed part, so only
// the opens, writes and closes are timed. Prints
// "lines=N files=F seconds=S" on stdout.

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kSliceLines = 1 << 16;

struct Entry {
  size_t file;    // offset of the path in the slice's text
  size_t record;  // offset of the record
  size_t recordLength;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_floor PLAN DIR\n");
    return 2;
  }
  std::FILE* plan = std::fopen(argv[1], "rb");
  if (plan == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::string dir = argv[2];
  if (dir.empty() || dir.back() != '/') dir.push_back('/');

  std::set<std::string> files;
  std::string text;
  std::vector<Entry> slice;
  char* line = nullptr;
  size_t capacity = 0;
  uint64_t lines = 0;
  std::chrono::steady_clock::duration spent{};
  static const char kEnding[] = "\r\n";
  bool more = true;
  while (more) {
    // Untimed: read the next slice and make each entry's full path.
    text.clear();
    slice.clear();
    while (slice.size() < kSliceLines) {
      ssize_t n = getline(&line, &capacity, plan);
      if (n < 0) {
        more = false;
        break;
      }
      if (n > 0 && line[n - 1] == '\n') --n;
      const char* tab = static_cast<const char*>(
          std::memchr(line, '\t', static_cast<size_t>(n)));
      if (tab == nullptr) continue;
      const size_t nameLength = static_cast<size_t>(tab - line);
      Entry entry;
      entry.file = text.size();
      text.append(dir);
      text.append(line, nameLength);
      text.push_back('\0');
      if (files.size() < 100000) files.insert(text.c_str() + entry.file);
      entry.record = text.size();
      entry.recordLength = static_cast<size_t>(n) - nameLength - 1;
      text.append(tab + 1, entry.recordLength);
      slice.push_back(entry);
    }
    // Timed: the open, write and close of every entry.
    const auto start = std::chrono::steady_clock::now();
    for (const Entry& entry : slice) {
      const int fd = ::open(text.c_str() + entry.file,
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd < 0) {
        std::perror(text.c_str() + entry.file);
        return 1;
      }
      struct iovec parts[2];
      parts[0].iov_base = const_cast<char*>(text.data() + entry.record);
      parts[0].iov_len = entry.recordLength;
      parts[1].iov_base = const_cast<char*>(kEnding);
      parts[1].iov_len = 2;
      if (::writev(fd, parts, 2) !=
          static_cast<ssize_t>(entry.recordLength + 2)) {
        std::perror("writev");
        return 1;
      }
      ::close(fd);
    }
    spent += std::chrono::steady_clock::now() - start;
    lines += slice.size();
  }
  std::free(line);
  std::fclose(plan);
  std::printf("lines=%llu files=%zu seconds=%.6f\n",
              static_cast<unsigned long long>(lines), files.size(),
              std::chrono::duration<double>(spent).count());
  return 0;
}
