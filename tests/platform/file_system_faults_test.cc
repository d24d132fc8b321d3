// The parts of the file system that both systems share, under the faults of
// a FaultyFileSystem: a record append never leaves half a record, a
// replacement never leaves half a file or a temporary one. No root, no
// mounts: these run everywhere, under Wine too.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/faulty_file_system.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

class FileSystemFaultsTest : public ::testing::Test {
 protected:
  std::string Contents(const std::string& path) {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path, &text)) << path;
    return text;
  }

  std::vector<std::string> FilesIn() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(temp_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir temp_;
  const std::string dir_ = temp_.dir();
};

// A record that does not go in whole is taken back, whatever stopped it,
// and the file ends on the record before; the failure says why.
TEST_F(FileSystemFaultsTest, ARecordGoesInWholeOrNotAtAll) {
  struct Case {
    const char* what;
    void (*fault)(testing::FaultyFileSystem* fs, const std::string& path);
    std::errc reason;
  } const cases[] = {
      {"a write cut short",
       [](testing::FaultyFileSystem* fs, const std::string&) {
         fs->CutShortWrites(1);
       },
       std::errc::no_space_on_device},
      {"a disk that fills up mid-record",
       [](testing::FaultyFileSystem* fs, const std::string&) {
         fs->FillAfter(7);
       },
       std::errc::no_space_on_device},
      {"a disk already full",
       [](testing::FaultyFileSystem* fs, const std::string&) {
         fs->FillAfter(0);
       },
       std::errc::no_space_on_device},
      {"a file made immutable",
       [](testing::FaultyFileSystem* fs, const std::string& path) {
         fs->Refuse(path, std::errc::operation_not_permitted);
       },
       std::errc::operation_not_permitted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "de.txt";
    ASSERT_TRUE(
        ReplaceFileContents(RealFileSystem(), path, "old@x.de\r\n").ok());
    testing::FaultyFileSystem fs;
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(fs.OpenForAppend(path, &file).ok());
    c.fault(&fs, path);
    EXPECT_EQ(
        AppendRecord(file.get(), "a-long-record@example.de", "\r\n").code(),
        c.reason);
    EXPECT_TRUE(file->Close().ok());
    EXPECT_EQ(Contents(path), "old@x.de\r\n");
  }
}

// A replacement on a disk that fills up, or into a folder that refuses new
// files, keeps the old file and leaves nothing beside it.
TEST_F(FileSystemFaultsTest, AReplacementThatCannotBeMadeKeepsTheOldFile) {
  const std::string path = dir_ + "report.json";
  ASSERT_TRUE(ReplaceFileContents(RealFileSystem(), path, "old").ok());
  for (const std::errc reason :
       {std::errc::no_space_on_device, std::errc::read_only_file_system}) {
    SCOPED_TRACE(std::make_error_code(reason).message());
    testing::FaultyFileSystem fs;
    if (reason == std::errc::no_space_on_device) {
      fs.FillAfter(64 << 10);
    } else {
      fs.Refuse(dir_, reason);
    }
    EXPECT_EQ(ReplaceFileContents(&fs, path, std::string(1 << 20, 'x')).code(),
              reason);
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(FilesIn(), std::vector<std::string>{"report.json"});
  }
}

// A replacement is made durable before it takes the old file's name, and
// the name is made durable after.
TEST_F(FileSystemFaultsTest, AReplacementIsDurableBeforeAndAfterItsRename) {
  testing::FaultyFileSystem fs;
  const std::string path = dir_ + "Setting.ini";
  ASSERT_TRUE(ReplaceFileContents(&fs, path, "[Velmora]\n").ok());
  const std::vector<std::string> synced = fs.synced();
  ASSERT_EQ(synced.size(), 2u);
  // The new file, beside the old one under a name of its own.
  EXPECT_EQ(synced[0].rfind(dir_, 0), 0u) << synced[0];
  EXPECT_NE(synced[0], path);
  EXPECT_EQ(synced[1], dir_);
  EXPECT_EQ(Contents(path), "[Velmora]\n");
}

// The test file system's own death: the write that crosses the mark is cut
// there, and nothing after it changes the disk, although every call
// reports success.
TEST_F(FileSystemFaultsTest, ACrashFreezesTheDiskAtItsByte) {
  testing::FaultyFileSystem fs;
  const std::string path = dir_ + "de.txt";
  fs.CrashAfter(15);
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(fs.OpenForAppend(path, &file).ok());
  EXPECT_TRUE(AppendRecord(file.get(), "first@x.de", "\r\n").ok());
  EXPECT_FALSE(fs.crashed());
  EXPECT_TRUE(AppendRecord(file.get(), "second@x.de", "\r\n").ok());
  EXPECT_TRUE(fs.crashed());
  EXPECT_TRUE(file->Truncate(0).ok());
  EXPECT_TRUE(file->Close().ok());
  EXPECT_TRUE(fs.Rename(path, dir_ + "moved.txt").ok());
  EXPECT_TRUE(fs.MakeDirectory(dir_ + "made").ok());
  EXPECT_TRUE(ReplaceFileContents(&fs, dir_ + "new.json", "{}").ok());
  EXPECT_EQ(Contents(path), "first@x.de\r\nsec");
  EXPECT_EQ(FilesIn(), std::vector<std::string>{"de.txt"});
  EXPECT_EQ(fs.written(), 15u);
}

}  // namespace
}  // namespace velmora::platform
