// velmora-cli sort on bad mail lists, with real files: a list cut short or
// removed while it is read, bytes that are not text, lines of megabytes,
// and paths that are no regular file. Each line with an address is sorted
// exactly once, byte for byte; what could not be read is reported.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli/sort_fixture.h"
#include "support/long_list.h"
#include "support/sockets.h"

namespace velmora {
namespace {

using fixtures::AllRecords;
using fixtures::CliProcess;
using fixtures::CliResult;
using fixtures::Records;
using fixtures::ResultDirectoryOf;
using fixtures::TableCounts;
using fixtures::TableTotal;
using fixtures::WaitFor;
using fixtures::WriteFile;

constexpr char kReadFailed[] =
    "Reading the mail list failed; only the lines read before the error "
    "were sorted!";

class SortInputFaultsTest : public fixtures::SortFixture {};

// Another program cuts the list short, or removes it, while the run reads
// it. The list is longer than the queue holds (a million lines), so the
// reader waits for the workers part-way through and the cut lands ahead of
// it. Cut: the lines before the cut are sorted, the line it went through
// is not, and the run reports the failed read. Removed: the open list is
// read to its end as if nothing had happened.
TEST_F(SortInputFaultsTest, AListCutShortOrRemovedWhileRead) {
  constexpr size_t kLines = testing::kLongListLines;
  constexpr size_t kLineBytes = testing::kLongListLineBytes;
  const std::string text = testing::LongList();
  // Past what the reader takes in before the queue is full, short of the
  // end, three bytes into a line.
  const uint64_t cut = testing::kLongListCut;
  const size_t linesBeforeCut = cut / kLineBytes;
  ASSERT_EQ(cut % kLineBytes, 3u);

  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "cut short");
    WriteFile(ListPath(), text);
    CliProcess process(
        SortArgs({"--threads", "2", "--delay-ms", "0", ListPath()}), Scratch());
    // The command opens the list once to check it before the run; the
    // run's reader opens it after the result directory is named.
    std::string dir;
    ASSERT_TRUE(WaitFor([&] {
      dir = ResultDirectoryOf(process.ErrSoFar());
      return !dir.empty();
    }));
    int64_t offset = -1;
    ASSERT_TRUE(WaitFor([&] {
      offset = testing::OpenOffset(process.pid(), ListPath());
      return offset >= 0;
    }));
    if (removed) {
      ASSERT_EQ(unlink(ListPath().c_str()), 0);
    } else {
      ASSERT_EQ(truncate(ListPath().c_str(), static_cast<off_t>(cut)), 0);
    }
    const CliResult result = process.WaitAtMost(std::chrono::seconds(280));
    ASSERT_FALSE(result.timedOut);

    const size_t read = removed ? kLines : linesBeforeCut;
    std::vector<std::string> expected;
    for (size_t i = 0; i < read; i += 10) {
      expected.push_back(text.substr(i * kLineBytes, kLineBytes - 1));
    }
    EXPECT_EQ(result.exitCode, removed ? 0 : 1) << result.err;
    EXPECT_EQ(result.err.find(kReadFailed) != std::string::npos, !removed)
        << result.err;
    EXPECT_EQ(TableTotal(result.out), expected.size());
    EXPECT_EQ(AllRecords(dir), expected);
    std::filesystem::remove_all(dir);
  }
}

// Runs a shell command quietly; true when it succeeded.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A list on a small ext2 file system whose block map sends every block
// past the first 268 KB of the file off the device: reading it fails there
// with EIO, as a failing disk would. Mounted read-only from an image in a
// scratch folder, unmounted when destroyed.
class ListWithABadBlock {
 public:
  ~ListWithABadBlock() {
    if (mounted_) Shell("umount '" + dir_ + "' || umount -l '" + dir_ + "'");
  }

  // Writes `text` as `dir`/list.txt; false with Error() when the machine
  // cannot (no loop devices, no mkfs.ext2 or debugfs, no right to mount).
  bool Make(const std::string& image, const std::string& dir,
            const std::string& text) {
    dir_ = dir;
    if (!Shell("truncate -s 8M '" + image + "' && mkfs.ext2 -q -F -b 1024 '" +
               image + "'")) {
      return Fail("mkfs.ext2 failed");
    }
    if (!Shell("mount -o loop '" + image + "' '" + dir + "'")) {
      return Fail("cannot mount a loop device");
    }
    WriteFile(dir + "/list.txt", text);
    if (!Shell("umount '" + dir + "'")) return Fail("umount failed");
    // The doubly indirect block: with 1 KB blocks it maps everything past
    // 12 direct and 256 indirect blocks.
    if (!Shell("debugfs -w -R 'sif /list.txt block[DIND] 99999999' '" + image +
               "'")) {
      return Fail("debugfs failed");
    }
    if (!Shell("mount -o loop,ro,errors=continue '" + image + "' '" + dir +
               "'")) {
      return Fail("cannot mount the image again");
    }
    mounted_ = true;
    return true;
  }

  // Where reading the list fails.
  static constexpr size_t kReadable = (12 + 256) * 1024;

  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

// A read error in the middle of the list: the lines before it are sorted,
// the line it cut through is not, and the run reports the failed read.
TEST_F(SortInputFaultsTest, AReadErrorInTheMiddleOfTheList) {
  constexpr size_t kLineBytes = 13;  // "u000000@x.de\n"
  std::string text;
  for (size_t i = 0; i < 200000; ++i) {
    char line[kLineBytes + 1];
    std::snprintf(line, sizeof line, "u%06zu@x.de\n", i);
    text.append(line, kLineBytes);
  }
  const std::string disk = Scratch() + "/disk";
  ASSERT_TRUE(std::filesystem::create_directory(disk));
  ListWithABadBlock list;
  if (!list.Make(Scratch() + "/disk.img", disk, text)) {
    GTEST_SKIP() << list.Error();
  }
  const CliResult result =
      Sort({"--threads", "2", "--delay-ms", "0", disk + "/list.txt"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find(kReadFailed), std::string::npos) << result.err;
  std::vector<std::string> expected;
  for (size_t i = 0; i < ListWithABadBlock::kReadable / kLineBytes; ++i) {
    expected.push_back(text.substr(i * kLineBytes, kLineBytes - 1));
  }
  EXPECT_EQ(TableTotal(result.out), expected.size());
  EXPECT_TRUE(AllRecords(ResultDirectoryOf(result.err)) == expected);
}

// Bytes that are not text and lines of megabytes go through unchanged: the
// address and the record are byte strings, whatever they hold.
// Bytes that are no well-formed text are sorted as written; a carriage
// return ends a line as a line feed does; a line holding a NUL byte and a
// line longer than 1 MiB are left out, and the summary says so.
TEST_F(SortInputFaultsTest, OddBytesAreSortedAsWrittenAndHugeLinesLeftOut) {
  using namespace std::string_literals;
  const std::string huge = std::string(8 << 20, 'm') + "@big.de";
  const std::string hugeField = "\"" + std::string(3 << 20, 'f') + "\"";
  const std::string hugeJunk(5 << 20, 'j');
  struct Line {
    std::string text;    // as in the list, without its line feed
    std::string record;  // as written; empty when not written
    std::string file;
  } const lines[] = {
      {"nul\0byte@x.de"s, "", ""},
      {"a@nul\0.de"s, "", ""},
      {"\xff\xfe@y.at", "\xff\xfe@y.at", "at.txt"},
      {"caf\xc3@z.de", "caf\xc3@z.de", "de.txt"},
      {"\xc0\xaf@w.at\r", "\xc0\xaf@w.at", "at.txt"},
      {"a\rb@c.de", "b@c.de", "de.txt"},
      {"\x01\x02@ctl.com", "\x01\x02@ctl.com", "others.txt"},
      {huge, "", ""},
      {hugeField + ",\"q@csv.at\"," + hugeField, "", ""},
      {hugeJunk, "", ""},
      {"\r", "", ""},
      {"last@line.de", "last@line.de", "de.txt"},  // no line feed after it
  };
  std::string list;
  std::map<std::string, std::vector<std::string>> expected;
  for (const Line& line : lines) {
    list += line.text + (&line == &lines[std::size(lines) - 1] ? "" : "\n");
    if (!line.record.empty()) expected[line.file].push_back(line.record);
  }
  WriteFile(ListPath(), list);
  const CliResult result =
      Sort({"--threads", "3", "--delay-ms", "0", "--mode", "3", ListPath()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string dir = ResultDirectoryOf(result.err);
  EXPECT_EQ(TableCounts(result.out),
            (std::map<std::string, uint64_t>{
                {"Germany", 3}, {"Austria", 2}, {"Others", 1}}));
  for (auto& [file, records] : expected) {
    SCOPED_TRACE(file);
    std::vector<std::string> written = Records(dir + file);
    std::sort(written.begin(), written.end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(written, records);
  }
  EXPECT_NE(result.err.find("3 lines without an address were left out.\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("\n3 lines longer than 1 MiB were left out.\n"),
            std::string::npos);
  EXPECT_NE(result.err.find("\n2 lines holding a NUL byte were left out, as "
                            "lines without an address are.\n"),
            std::string::npos);
}

// Lists that are not what they seem. Text saved with a UTF-16 or UTF-32
// byte-order mark (Windows' "Unicode") is refused before anything is made,
// even --output-dir's folder; a UTF-8 mark is dropped from the first
// record; lines ended by carriage returns alone are lines; a line holding
// a NUL byte is left out with the lines without an address.
TEST_F(SortInputFaultsTest, ListsThatAreNotWhatTheySeem) {
  using namespace std::string_literals;
  const auto utf16le = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
  };
  const std::string refusedUtf16 = " is UTF-16 text (it begins with a UTF-16 "
                                   "byte-order mark), which Velmora cannot "
                                   "read. Save it as UTF-8 or ANSI text!\n";
  const std::string refusedUtf32 = " is UTF-32 text (it begins with a UTF-32 "
                                   "byte-order mark), which Velmora cannot "
                                   "read. Save it as UTF-8 or ANSI text!\n";
  struct Case {
    const char* what;
    std::string list;
    std::string refusal;  // after the file's name; empty: sorted
    std::map<std::string, std::vector<std::string>> files;
    std::vector<std::string> said;  // on stderr as well
  } const cases[] = {
      {"UTF-16 little-endian", utf16le("a@x.de\r\n"), refusedUtf16, {}, {}},
      {"UTF-16 big-endian", "\xFE\xFF\0a\0@\0x\0.\0d\0e"s, refusedUtf16, {},
       {}},
      {"UTF-32 little-endian", "\xFF\xFE\0\0a\0\0\0"s, refusedUtf32, {}, {}},
      {"UTF-32 big-endian", "\0\0\xFE\xFF\0\0\0a"s, refusedUtf32, {}, {}},
      {"a UTF-8 mark", "\xEF\xBB\xBF" "a@x.de\nb@y.at\n\xEF\xBB\xBF" "c@x.de",
       "",
       {{"de.txt", {"a@x.de", "\xEF\xBB\xBF" "c@x.de"}},
        {"at.txt", {"b@y.at"}}},
       {}},
      {"carriage returns alone", "a@x.de\rb@y.at\r\rc@x.de\r", "",
       {{"de.txt", {"a@x.de", "c@x.de"}}, {"at.txt", {"b@y.at"}}}, {}},
      {"a NUL byte", "a@x.de\r\nn\0ul@x.de\r\nno address\r\nb@y.at\r\n"s, "",
       {{"de.txt", {"a@x.de"}}, {"at.txt", {"b@y.at"}}},
       {"\n2 lines without an address were left out.\n",
        "\n1 line holding a NUL byte was left out, as lines without an "
        "address are.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Scratch() + "/out");
    WriteFile(ListPath(), c.list);
    const CliResult result =
        Sort({"--threads", "1", "--delay-ms", "0", "--mode", "3",
              "--output-dir", Scratch() + "/out", ListPath()});
    if (!c.refusal.empty()) {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err, "The mail list file \"" + ListPath() + "\"" +
                                c.refusal);
      EXPECT_EQ(result.out, "");
      EXPECT_FALSE(std::filesystem::exists(Scratch() + "/out"));
      continue;
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string dir = ResultDirectoryOf(result.err);
    for (const auto& [file, records] : c.files) {
      EXPECT_EQ(Records(dir + file), records) << file;
    }
    for (const std::string& said : c.said) {
      EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
    }
  }
}

// What is no regular file is refused at once, without a run and before
// anything is made: a FIFO would hold the run until a writer came, a
// device may never end.
TEST_F(SortInputFaultsTest, ListsThatAreNoRegularFileAreRefused) {
  const std::string fifo = Scratch() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = Scratch() + "/socket";
  const int sock = testing::BindUnixSocket(socketPath);
  ASSERT_GE(sock, 0);
  struct Case {
    std::string path;
    std::string message;
  } const cases[] = {
      {fifo, "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {"/dev/null", "is not a regular file"},
      {socketPath, "is not a regular file"},
      {Scratch(), "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliResult result =
        Sort({"--delay-ms", "0", "--output-dir", Scratch() + "/out", c.path},
             std::chrono::seconds(30));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("\"" + c.path + "\" " + c.message),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(Scratch() + "/out"));
  }
  close(sock);
}

}  // namespace
}  // namespace velmora
