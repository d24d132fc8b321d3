// The floors of a sort: what writing the records alone costs. For every
// counted line of a list, write the record and its CR LF to its country's
// file (created when missing, appended to) in one write, one line after
// another, with nothing else in between: by default opening and closing the
// file around each record (the open-append-close floor); with --kept-open,
// opening each file on its first record and keeping it open to the end, as
// a sort does (the kept-open floor; the closes at the end are timed too).
//
//   e2e_floor [--kept-open] PLAN DIR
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
#include <unordered_map>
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
  const bool keptOpen = argc == 4 && std::strcmp(argv[1], "--kept-open") == 0;
  if (argc != 3 && !keptOpen) {
    std::fprintf(stderr, "usage: e2e_floor [--kept-open] PLAN DIR\n");
    return 2;
  }
  const char* planPath = argv[argc - 2];
  std::FILE* plan = std::fopen(planPath, "rb");
  if (plan == nullptr) {
    std::perror(planPath);
    return 1;
  }
  std::string dir = argv[argc - 1];
  // By path, for --kept-open.
  std::unordered_map<std::string, int> open;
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
    // Timed: the open, write and close of every entry, or the write, and
    // the open of a file's first.
    const auto start = std::chrono::steady_clock::now();
    for (const Entry& entry : slice) {
      const char* path = text.c_str() + entry.file;
      int fd = -1;
      if (keptOpen) {
        const auto found = open.find(path);
        if (found != open.end()) fd = found->second;
      }
      if (fd < 0) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) {
          std::perror(path);
          return 1;
        }
        if (keptOpen) open.emplace(path, fd);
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
      if (!keptOpen) ::close(fd);
    }
    spent += std::chrono::steady_clock::now() - start;
    lines += slice.size();
  }
  const auto closing = std::chrono::steady_clock::now();
  for (const auto& [path, fd] : open) ::close(fd);
  spent += std::chrono::steady_clock::now() - closing;
  std::free(line);
  std::fclose(plan);
  std::printf("lines=%llu files=%zu seconds=%.6f\n",
              static_cast<unsigned long long>(lines), files.size(),
              std::chrono::duration<double>(spent).count());
  return 0;
}
