#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/fs_faults.h"
#include "support/sockets.h"
#include "support/syscall_faults.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

// Appends `record` and `ending` to the file at `path` as the engine does:
// opened (created when missing), written whole or not at all, closed.
Status Append(const std::string& path, std::string_view record,
              std::string_view ending = std::string_view()) {
  std::unique_ptr<WritableFile> file;
  if (Status s = RealFileSystem()->OpenForAppend(path, &file); !s.ok()) {
    return s;
  }
  Status status = AppendRecord(file.get(), record, ending);
  const Status closed = file->Close();
  return status.ok() ? closed : status;
}

class FileSystemTest : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  const std::string dir_ = temp_.dir();
};

TEST_F(FileSystemTest, AppendCreatesAndNeverTruncates) {
  const std::string path = dir_ + "out.txt";
  EXPECT_TRUE(Append(path, "one\r\n").ok());
  EXPECT_TRUE(Append(path, "two\r\n").ok());
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "one\r\ntwo\r\n");
}

TEST_F(FileSystemTest, AppendIntoMissingDirectoryFailsToOpen) {
  EXPECT_EQ(Append(dir_ + "missing/out.txt", "x\r\n").code(),
            std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, DirectoriesAreCreatedOneLevelOnly) {
  EXPECT_FALSE(CreateDirectoryLastLevel(dir_ + "a/b"));
  EXPECT_TRUE(CreateDirectoryLastLevel(dir_ + "a"));
  EXPECT_TRUE(IsDirectory(dir_ + "a"));
  EXPECT_FALSE(CreateDirectoryLastLevel(dir_ + "a"));  // exists already
  EXPECT_TRUE(PathExists(dir_ + "a"));
  EXPECT_FALSE(PathExists(dir_ + "nothing"));
}

TEST_F(FileSystemTest, ReadWholeFileRefusesDirectoriesAndMissingFiles) {
  std::string contents = "stale";
  EXPECT_FALSE(ReadWholeFile(dir_, &contents));
  EXPECT_FALSE(ReadWholeFile(dir_ + "missing", &contents));
}

// Every line of the reader, with what ReadLine said of it, until kEnd.
struct ReadLines {
  std::vector<std::string> lines;
  std::vector<LineReader::Result> results;
};
ReadLines ReadAll(LineReader* reader, size_t maxLength = 1 << 20) {
  ReadLines read;
  std::string line;
  for (;;) {
    const LineReader::Result result = reader->ReadLine(maxLength, &line);
    if (result == LineReader::Result::kEnd) break;
    read.lines.push_back(line);
    read.results.push_back(result);
  }
  return read;
}

// A line ends at LF, CR LF or a CR alone, wherever the reader's buffer
// happens to end (1 MiB: a CR as its last byte, the LF as the next one's
// first); a file that ends without a line break ends with an unended line.
TEST_F(FileSystemTest, LineReaderEndsLinesAtLineFeedsAndCarriageReturns) {
  using Result = LineReader::Result;
  const std::string big((1 << 20) - 1, 'a');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    Result last;  // of the last line
  } const cases[] = {
      {"a\r\nb\rc\n\nlast", {"a", "b", "c", "", "last"}, Result::kUnended},
      {"\r\r\n\n", {"", "", ""}, Result::kLine},
      {"\n\rx", {"", "", "x"}, Result::kUnended},
      {"one\n", {"one"}, Result::kLine},
      {"one\r", {"one"}, Result::kLine},
      {"", {}, Result::kLine},
      {big + "\r\nb\n", {big, "b"}, Result::kLine},
      {big + "\rb", {big, "b"}, Result::kUnended},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string path = dir_ + "list" + std::to_string(n++) + ".txt";
    ASSERT_TRUE(Append(path, c.text).ok());
    std::unique_ptr<LineReader> reader = OpenLineReader(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Length(), c.text.size());
    const ReadLines read = ReadAll(reader.get());
    EXPECT_FALSE(reader->Failed());
    EXPECT_TRUE(read.lines == c.lines);
    for (size_t i = 0; i < read.results.size(); ++i) {
      EXPECT_EQ(read.results[i],
                i + 1 < read.results.size() ? Result::kLine : c.last)
          << i;
    }
    EXPECT_EQ(reader->Position(), c.text.size());
  }
}

// A line longer than the most asked for is passed over to its end, never
// gathered whole (a string that held it would keep that capacity), and the
// lines after it are read as usual; a line of exactly the most is a line.
TEST_F(FileSystemTest, LineReaderPassesOverLinesLongerThanTheMost) {
  using Result = LineReader::Result;
  constexpr size_t kMost = 1 << 20;
  const std::string path = dir_ + "long.txt";
  const std::string exact(kMost, 'y');
  ASSERT_TRUE(Append(path, "short\r\n" + std::string(9 << 20, 'x') + "\r\n" +
                               exact + "\n" + std::string(kMost + 1, 'z'))
                  .ok());
  std::unique_ptr<LineReader> reader = OpenLineReader(path);
  ASSERT_NE(reader, nullptr);
  std::string line;
  ASSERT_EQ(reader->ReadLine(kMost, &line), Result::kLine);
  EXPECT_EQ(line, "short");
  ASSERT_EQ(reader->ReadLine(kMost, &line), Result::kTooLong);
  EXPECT_EQ(line, "");
  EXPECT_LE(line.capacity(), 2 * kMost);
  EXPECT_EQ(reader->Position(), 7u + (9 << 20) + 2);
  ASSERT_EQ(reader->ReadLine(kMost, &line), Result::kLine);
  EXPECT_TRUE(line == exact);
  EXPECT_EQ(reader->ReadLine(kMost, &line), Result::kTooLong);
  EXPECT_EQ(reader->ReadLine(kMost, &line), Result::kEnd);
  EXPECT_FALSE(reader->Failed());
}

TEST_F(FileSystemTest, AppendRecordWritesRecordAndEndingTogether) {
  const std::string path = dir_ + "records.txt";
  EXPECT_TRUE(Append(path, "first", "\r\n").ok());
  EXPECT_TRUE(Append(path, "", "\r\n").ok());
  EXPECT_TRUE(Append(path, "last", "").ok());
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "first\r\n\r\nlast");
}

TEST_F(FileSystemTest, AppendRecordReportsAWriteThatFails) {
  EXPECT_EQ(Append("/dev/full", "record", "\r\n").code(),
            std::errc::no_space_on_device);
  EXPECT_EQ(Append(dir_ + "no/such/dir", "record", "\r\n").code(),
            std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, AppendRecordTakesBackARecordWrittenInPart) {
  const std::string path = dir_ + "limited.txt";
  ASSERT_TRUE(Append(path, "old", "\r\n").ok());
  // A child whose files may not grow past 10 bytes: the record's write
  // stops after 5 of its 18 bytes, and those 5 must go again.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {10, 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(Append(path, "0123456789abcdef", "\r\n").ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "old\r\n");
  EXPECT_TRUE(Append(path, "new", "\r\n").ok());
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "old\r\nnew\r\n");
}

TEST_F(FileSystemTest, LineReaderRefusesDirectories) {
  EXPECT_EQ(OpenLineReader(dir_), nullptr);
  EXPECT_EQ(OpenLineReader(dir_ + "missing"), nullptr);
}

// fstat failing on a list that opened: the open fails with fstat's reason,
// and nothing is decided from a stat buffer fstat never filled in (it
// would be read uninitialised). A child process has fstat fail with EIO
// for it (seccomp), as a file system may.
TEST_F(FileSystemTest, AFailedFstatFailsTheOpenWithItsReason) {
  const std::string path = dir_ + "list.txt";
  ASSERT_TRUE(Append(path, "a@b.de\n").ok());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing::FailFstatWith(EIO)) _exit(2);
    std::unique_ptr<LineReader> reader;
    const Status opened = RealFileSystem()->OpenLineReader(path, &reader);
    std::string contents;
    const Status read = RealFileSystem()->ReadFile(path, 0, 100, &contents);
    _exit(opened.code() == std::errc::io_error && reader == nullptr &&
                  read.code() == std::errc::io_error
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "seccomp is not available here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A replacement keeps the modes of the file it replaces. A file system
// without modes refuses to set them, and the replacement goes on with the
// owner-only modes of a new file; any other failure to set them fails the
// replacement and leaves the old file as it was, with nothing beside it.
TEST_F(FileSystemTest, ReplacementFailsWhenItsModesCannotBeSet) {
  const std::string path = dir_ + "Setting.ini";
  struct Case {
    int error;
    std::errc expected;  // {}: replaced
    const char* contents;
  } const cases[] = {
      {EIO, std::errc::io_error, "old\n"},
      {EPERM, std::errc{}, "new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::filesystem::remove(path);
    ASSERT_TRUE(ReplaceFileContents(RealFileSystem(), path, "old\n").ok());
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!testing::FailSystemCallsWith({__NR_fchmod, __NR_fchmodat},
                                        c.error)) {
        _exit(2);
      }
      const Status replaced =
          ReplaceFileContents(RealFileSystem(), path, "new\n");
      const bool asExpected = c.expected == std::errc{}
                                  ? replaced.ok()
                                  : replaced.code() == c.expected;
      _exit(asExpected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "seccomp is not available here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(RealFileSystem(), path, &contents).ok());
    EXPECT_EQ(contents, c.contents);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// Another program cuts the list while it is read: what lay beyond the cut
// was never read, so the reading fails, and the line the cut went through
// is not handed out as if it were whole.
TEST_F(FileSystemTest, LineReaderFailsOnAFileCutShortWhileReading) {
  const std::string path = dir_ + "list.txt";
  std::string text;
  for (int i = 0; i < 300000; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line%06d\n", i);  // 11 bytes
    text += line;
  }
  ASSERT_TRUE(Append(path, text).ok());
  // Past the reader's first buffer, six bytes into a line.
  const uint64_t cut = 1600000;
  std::unique_ptr<LineReader> reader = OpenLineReader(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Length(), text.size());
  std::string line;
  ASSERT_EQ(reader->ReadLine(100, &line), LineReader::Result::kLine);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);

  size_t whole = 1;
  while (reader->ReadLine(100, &line) == LineReader::Result::kLine) {
    ASSERT_EQ(line, text.substr(whole * 11, 10));
    ++whole;
  }
  EXPECT_TRUE(reader->Failed());
  EXPECT_EQ(whole, cut / 11);
}

TEST_F(FileSystemTest, LineReaderReadsOnWhenTheFileIsRemoved) {
  const std::string path = dir_ + "list.txt";
  const std::string text(3 << 20, 'x');
  ASSERT_TRUE(Append(path, text + "\nlast\n").ok());
  std::unique_ptr<LineReader> reader = OpenLineReader(path);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(unlink(path.c_str()), 0);
  const ReadLines read = ReadAll(reader.get(), 4 << 20);
  EXPECT_TRUE(read.lines == (std::vector<std::string>{text, "last"}));
  EXPECT_FALSE(reader->Failed());
}

// None of these may be read as a list or a settings file: a FIFO would
// block the open until a writer came, a device may never end.
TEST_F(FileSystemTest, OnlyRegularFilesAreRead) {
  const std::string fifo = dir_ + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir_ + "socket";
  const int sock = testing::BindUnixSocket(socketPath);
  ASSERT_GE(sock, 0);
  const std::string regular = dir_ + "regular.txt";
  ASSERT_TRUE(Append(regular, "a@b.de\n").ok());

  struct Case {
    std::string path;
    bool regular;
  } const cases[] = {
      {regular, true},           {fifo, false},
      {socketPath, false},       {dir_, false},
      {"/dev/zero", false},      {"/dev/null", false},
      {dir_ + "missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsRegularFile(c.path), c.regular);
    EXPECT_EQ(OpenLineReader(c.path) != nullptr, c.regular);
    std::string contents;
    EXPECT_EQ(ReadWholeFile(c.path, &contents), c.regular);
  }
  close(sock);
}

TEST_F(FileSystemTest, FileSizeAndLineFeedsInARange) {
  const std::string path = dir_ + "records.txt";
  ASSERT_TRUE(Append(path, "ab\r\ncd\r\nef").ok());
  uint64_t size = 0;
  ASSERT_TRUE(FileSize(path, &size));
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(FileSize(dir_ + "missing", &size));

  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(RealFileSystem()->OpenForAppend(path, &file).ok());
  struct Case {
    uint64_t begin, end;
    bool ok;
    uint64_t count, afterLast;
  } const cases[] = {
      {0, 10, true, 2, 8}, {0, 4, true, 1, 4}, {4, 8, true, 1, 8},
      {5, 7, true, 0, 5},  {8, 8, true, 0, 8}, {0, 11, false, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.begin) + ".." + std::to_string(c.end));
    uint64_t count = 99, afterLast = 99;
    EXPECT_EQ(
        CountLineFeeds(file.get(), c.begin, c.end, &count, &afterLast).ok(),
        c.ok);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(afterLast, c.afterLast);
  }
}

TEST_F(FileSystemTest, AWritableFileSizesCutsReadsAndAppends) {
  const std::string path = dir_ + "out.txt";
  {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(RealFileSystem()->OpenForAppend(path, &file).ok());
    uint64_t size = 99;
    ASSERT_TRUE(file->Size(&size).ok());
    EXPECT_EQ(size, 0u);
    size_t written = 0;
    EXPECT_TRUE(file->Append("one", "\r\n", &written).ok());
    EXPECT_EQ(written, 5u);
    EXPECT_TRUE(AppendRecord(file.get(), "two", "\r\n").ok());
    ASSERT_TRUE(file->Size(&size).ok());
    EXPECT_EQ(size, 10u);
    char buffer[8] = {};
    size_t got = 0;
    ASSERT_TRUE(file->ReadAt(5, sizeof buffer, buffer, &got).ok());
    EXPECT_EQ(std::string(buffer, got), "two\r\n");
    ASSERT_TRUE(file->Truncate(5).ok());
    // Appends go to the end wherever the end now is.
    EXPECT_TRUE(AppendRecord(file.get(), "three", "\r\n").ok());
    EXPECT_TRUE(file->Sync().ok());
    EXPECT_TRUE(file->Close().ok());
    EXPECT_FALSE(AppendRecord(file.get(), "late", "\r\n").ok());
  }
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "one\r\nthree\r\n");
}

// A journal's log is reserved at its full length, zeros, and written at
// offsets. Another program that cuts it short while it is open costs the
// writer nothing worse than writes into a shorter file (written through
// memory, they would have killed the process with SIGBUS).
TEST_F(FileSystemTest, AFixedLengthFileCutByAnotherProgramStillTakesWrites) {
  const std::string path = dir_ + "run-1.log";
  std::unique_ptr<FixedLengthFile> log;
  ASSERT_TRUE(RealFileSystem()->OpenFixedLength(path, 64 * 1024, &log).ok());
  EXPECT_EQ(log->Length(), 64u * 1024);
  EXPECT_EQ(std::filesystem::file_size(path), 64u * 1024);
  ASSERT_TRUE(log->Write(0, "head").ok());
  std::filesystem::resize_file(path, 0);
  ASSERT_TRUE(log->Write(40000, "after the cut").ok());
  ASSERT_TRUE(log->Sync().ok());
  log.reset();
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  ASSERT_EQ(contents.size(), 40000u + 13);
  EXPECT_EQ(contents.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(contents.substr(40000), "after the cut");
}

// What failed is told in the system's own terms, for messages that name the
// cause.
TEST_F(FileSystemTest, FailuresSayWhy) {
  std::error_code error;
  EXPECT_FALSE(CreateDirectoryLastLevel(dir_ + "missing/a", &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  ASSERT_TRUE(CreateDirectoryLastLevel(dir_ + "a"));
  EXPECT_FALSE(CreateDirectoryLastLevel(dir_ + "a", &error));
  EXPECT_EQ(error, std::errc::file_exists);

  error.clear();
  EXPECT_EQ(OpenLineReader(dir_ + "missing.txt", &error), nullptr);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(OpenLineReader(dir_ + "a", &error), nullptr);
  EXPECT_EQ(error, std::errc::is_a_directory);

  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(
      RealFileSystem()->OpenForAppend(dir_ + "missing/out.txt", &file).code(),
      std::errc::no_such_file_or_directory);
  EXPECT_EQ(file, nullptr);
  ASSERT_TRUE(RealFileSystem()->OpenForAppend("/dev/full", &file).ok());
  EXPECT_EQ(AppendRecord(file.get(), "record", "\r\n").code(),
            std::errc::no_space_on_device);
}

// Every file in `dir`, by name.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A replacement that cannot be made says why, leaves the old file (or what
// stands in its place) alone and no scratch file behind.
TEST_F(FileSystemTest, AReplacementThatFailsSaysWhy) {
  ASSERT_TRUE(CreateDirectoryLastLevel(dir_ + "taken"));
  EXPECT_EQ(ReplaceFileContents(RealFileSystem(), dir_ + "taken", "x").code(),
            std::errc::is_a_directory);
  EXPECT_TRUE(IsDirectory(dir_ + "taken"));
  EXPECT_EQ(
      ReplaceFileContents(RealFileSystem(), dir_ + "missing/report.json", "x")
          .code(),
      std::errc::no_such_file_or_directory);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"taken"});
}

TEST_F(FileSystemTest, AReplacementOnAFullDiskKeepsTheOldFile) {
  const std::string mountDir = dir_ + "small";
  ASSERT_TRUE(CreateDirectoryLastLevel(mountDir));
  testing::TmpfsMount mount;
  if (!mount.Mount(mountDir, 64 << 10)) GTEST_SKIP() << mount.Error();
  const std::string path = mountDir + "/report.json";
  const Status old = ReplaceFileContents(RealFileSystem(), path, "old");
  ASSERT_TRUE(old.ok()) << old.message();
  EXPECT_EQ(
      ReplaceFileContents(RealFileSystem(), path, std::string(1 << 20, 'x'))
          .code(),
      std::errc::no_space_on_device);
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "old");
  EXPECT_EQ(FilesIn(mountDir), std::vector<std::string>{"report.json"});
}

}  // namespace
}  // namespace velmora::platform
