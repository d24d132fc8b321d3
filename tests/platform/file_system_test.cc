#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace velmora::platform {
namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(FileSystemTest, AppendCreatesAndNeverTruncates) {
  const std::string path = dir_ + "out.txt";
  EXPECT_EQ(AppendToFile(path, "one\r\n"), AppendStatus::kOk);
  EXPECT_EQ(AppendToFile(path, "two\r\n"), AppendStatus::kOk);
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "one\r\ntwo\r\n");
}

TEST_F(FileSystemTest, AppendIntoMissingDirectoryFailsToOpen) {
  EXPECT_EQ(AppendToFile(dir_ + "missing/out.txt", "x\r\n"), AppendStatus::kOpenFailed);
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

TEST_F(FileSystemTest, LineReaderSplitsAtLineFeedsOnly) {
  const std::string path = dir_ + "list.txt";
  ASSERT_EQ(AppendToFile(path, std::string("a\r\nb\rc\n\nlast")), AppendStatus::kOk);
  std::unique_ptr<LineReader> reader = OpenLineReader(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Length(), 12u);
  std::string line;
  std::vector<std::string> lines;
  while (reader->ReadLine(&line)) lines.push_back(line);
  EXPECT_FALSE(reader->Failed());
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "b\rc", "", "last"}));
  EXPECT_EQ(reader->Position(), 12u);
}

TEST_F(FileSystemTest, LineReaderHandlesLinesLongerThanItsBuffer) {
  const std::string path = dir_ + "long.txt";
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  ASSERT_EQ(AppendToFile(path, big + "\nend\n"), AppendStatus::kOk);
  std::unique_ptr<LineReader> reader = OpenLineReader(path);
  ASSERT_NE(reader, nullptr);
  std::string line;
  ASSERT_TRUE(reader->ReadLine(&line));
  EXPECT_EQ(line, big);
  ASSERT_TRUE(reader->ReadLine(&line));
  EXPECT_EQ(line, "end");
  EXPECT_FALSE(reader->ReadLine(&line));
}

TEST_F(FileSystemTest, AppendRecordWritesRecordAndEndingTogether) {
  const std::string path = dir_ + "records.txt";
  EXPECT_EQ(AppendRecord(path, "first", "\r\n"), AppendStatus::kOk);
  EXPECT_EQ(AppendRecord(path, "", "\r\n"), AppendStatus::kOk);
  EXPECT_EQ(AppendRecord(path, "last", ""), AppendStatus::kOk);
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "first\r\n\r\nlast");
}

TEST_F(FileSystemTest, AppendRecordReportsAWriteThatFails) {
  const std::string path = dir_ + "full.txt";
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  EXPECT_EQ(AppendRecord(path, "record", "\r\n"), AppendStatus::kWriteFailed);
  EXPECT_EQ(AppendRecord(dir_ + "no/such/dir", "record", "\r\n"),
            AppendStatus::kOpenFailed);
}

TEST_F(FileSystemTest, LineReaderRefusesDirectories) {
  EXPECT_EQ(OpenLineReader(dir_), nullptr);
  EXPECT_EQ(OpenLineReader(dir_ + "missing"), nullptr);
}

}  // namespace
}  // namespace velmora::platform
