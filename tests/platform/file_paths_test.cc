// What the file seam does with paths, and the Windows share modes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/app_directory.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(FilePathsTest, RelativePathsAreMadeAbsolute) {
  const std::string cwd = std::filesystem::current_path().string();
  const std::string made = AbsolutePath("some" + std::string(1, kPathSeparator) + "list.txt");
  EXPECT_EQ(made.rfind(cwd, 0), 0u) << made;
  EXPECT_EQ(made.substr(made.size() - 13), "some" + std::string(1, kPathSeparator) + "list.txt");
  EXPECT_EQ(AbsolutePath(""), "");
#ifdef _WIN32
  EXPECT_EQ(AbsolutePath("C:\\lists\\a.txt"), "C:\\lists\\a.txt");
  EXPECT_EQ(AbsolutePath("\\\\server\\share\\a.txt"), "\\\\server\\share\\a.txt");
  EXPECT_EQ(AbsolutePath("C:/lists/a.txt"), "C:\\lists\\a.txt");
  // A drive's own current folder, and the current drive's root.
  EXPECT_EQ(AbsolutePath("C:a.txt").rfind("C:\\", 0), 0u);
  EXPECT_EQ(AbsolutePath("\\a.txt"), cwd.substr(0, 2) + "\\a.txt");
#else
  EXPECT_EQ(AbsolutePath("/lists/a.txt"), "/lists/a.txt");
#endif
}

TEST(FilePathsTest, SeparatorsAndTheAppDirectory) {
  EXPECT_TRUE(IsPathSeparator(kPathSeparator));
  EXPECT_FALSE(IsPathSeparator(':'));
#ifdef _WIN32
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_EQ(kPathSeparator, '\\');
#else
  EXPECT_FALSE(IsPathSeparator('\\'));
#endif
  const std::string dir = GetAppDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), kPathSeparator);
  EXPECT_TRUE(IsDirectory(dir));
  EXPECT_EQ(GetAppName(), "platform_tests");
}

TEST(FilePathsTest, ReplaceFileContentsReplacesWholeOrNotAtAll) {
  testing::TempDir temp;
  const std::string path = temp.dir() + "Setting.ini";
  ASSERT_TRUE(ReplaceFileContents(path, "[a]\nx=1\n"));
  ASSERT_TRUE(ReplaceFileContents(path, "[a]\nx=2\n"));
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "[a]\nx=2\n");
  EXPECT_FALSE(ReplaceFileContents(temp.dir() + "missing" + kPathSeparator + "Setting.ini", "x"));
  // Nothing is left behind beside the file.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

#ifdef _WIN32
TEST(FilePathsTest, DevicesAreNotRegularFiles) {
  for (const char* device : {"NUL", "CON", "nul", "COM1", "\\\\.\\NUL"}) {
    EXPECT_FALSE(IsRegularFile(device)) << device;
    std::string contents;
    EXPECT_FALSE(ReadWholeFile(device, &contents)) << device;
    EXPECT_EQ(OpenLineReader(device), nullptr) << device;
  }
  std::unique_ptr<WritableFile> file;
  EXPECT_FALSE(RealFileSystem()->OpenForAppend("NUL", &file).ok());
}

// The list is read while others may read, write and remove it; an output
// file is shared with no one while it is appended to.
TEST(FilePathsTest, ShareModes) {
  testing::TempDir temp;
  const std::string list = temp.dir() + "list.txt";
  ASSERT_TRUE(ReplaceFileContents(list, "a@b.de\n"));
  auto reader = OpenLineReader(list);
  ASSERT_NE(reader, nullptr);
  std::string contents;
  EXPECT_TRUE(ReadWholeFile(list, &contents));
  std::unique_ptr<WritableFile> file;
  EXPECT_FALSE(RealFileSystem()->OpenForAppend(list, &file).ok())
      << "appending takes the file for itself";
  reader.reset();

  const std::string out = temp.dir() + "Germany.txt";
  std::unique_ptr<WritableFile> held;
  ASSERT_TRUE(RealFileSystem()->OpenForAppend(out, &held).ok());
  EXPECT_FALSE(RealFileSystem()->OpenForAppend(out, &file).ok());
  EXPECT_FALSE(ReadWholeFile(out, &contents));
  EXPECT_TRUE(IsRegularFile(out)) << "a file held by another is still a file";
  EXPECT_TRUE(AppendRecord(held.get(), "x@y.de", "\r\n").ok());
  EXPECT_TRUE(held->Close().ok());
  ASSERT_TRUE(ReadWholeFile(out, &contents));
  EXPECT_EQ(contents, "x@y.de\r\n");
}
#endif

}  // namespace
}  // namespace velmora::platform
