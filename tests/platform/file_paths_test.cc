// What the file seam does with paths, and the Windows share modes.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/app_directory.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(FilePathsTest, RelativePathsAreMadeAbsolute) {
  const std::string cwd = std::filesystem::current_path().string();
  const std::string made =
      AbsolutePath("some" + std::string(1, kPathSeparator) + "list.txt");
  EXPECT_EQ(made.rfind(cwd, 0), 0u) << made;
  EXPECT_EQ(made.substr(made.size() - 13),
            "some" + std::string(1, kPathSeparator) + "list.txt");
  EXPECT_EQ(AbsolutePath(""), "");
#ifdef _WIN32
  EXPECT_EQ(AbsolutePath("C:\\lists\\a.txt"), "C:\\lists\\a.txt");
  EXPECT_EQ(AbsolutePath("\\\\server\\share\\a.txt"),
            "\\\\server\\share\\a.txt");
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

// A file open for appending and the file at its path are one while nothing
// takes its place; another file has another id, and a path with nothing at
// it none.
TEST(FilePathsTest, AnOpenFileIsKnownAtItsPathUntilAnotherTakesItsPlace) {
  testing::TempDir temp;
  const std::string path = temp.dir() + "Germany.txt";
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(RealFileSystem()->OpenForAppend(path, &file).ok());
  FileId open;
  ASSERT_TRUE(file->Id(&open).ok());
  std::optional<FileId> atPath;
  ASSERT_TRUE(RealFileSystem()->Identify(path, &atPath).ok());
  ASSERT_TRUE(atPath.has_value());
  EXPECT_EQ(*atPath, open);
  ASSERT_TRUE(
      ReplaceFileContents(RealFileSystem(), temp.dir() + "other.txt", "x").ok());
  ASSERT_TRUE(RealFileSystem()->Identify(temp.dir() + "other.txt", &atPath).ok());
  ASSERT_TRUE(atPath.has_value());
  EXPECT_NE(*atPath, open);
  ASSERT_TRUE(RealFileSystem()->Identify(temp.dir() + "none.txt", &atPath).ok());
  EXPECT_FALSE(atPath.has_value());
#ifndef _WIN32
  // Windows lets nobody replace a file while it is open for appending.
  ASSERT_TRUE(RealFileSystem()->Rename(temp.dir() + "other.txt", path).ok());
  ASSERT_TRUE(RealFileSystem()->Identify(path, &atPath).ok());
  ASSERT_TRUE(atPath.has_value());
  EXPECT_NE(*atPath, open);
  FileId still;
  ASSERT_TRUE(file->Id(&still).ok());
  EXPECT_EQ(still, open);
#endif
}

// A list reader tells which file it has open, whatever name it was opened
// by, and reads any part of it (a list's ends, for its identity) without
// moving the lines it reads from, on either side of its buffer's refill.
TEST(FilePathsTest, AListReaderTellsItsFileAndReadsAnyPartOfIt) {
  testing::TempDir temp;
  const std::string path = temp.dir() + "list.txt";
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i) {
    text += "line" + std::to_string(i) + "@x.de\n";
  }
  ASSERT_TRUE(ReplaceFileContents(RealFileSystem(), path, text).ok());
  std::unique_ptr<LineReader> reader = OpenLineReader(path);
  ASSERT_NE(reader, nullptr);
  FileId id;
  ASSERT_TRUE(reader->Id(&id).ok());
  std::optional<FileId> atPath;
  ASSERT_TRUE(RealFileSystem()->Identify(path, &atPath).ok());
  ASSERT_TRUE(atPath.has_value());
  EXPECT_EQ(id, *atPath);

  std::string line;
  ASSERT_EQ(reader->ReadLine(100, &line), LineReader::Result::kLine);
  EXPECT_EQ(line, "line0@x.de");
  std::string bytes;
  ASSERT_TRUE(reader->ReadAt(0, 5, &bytes).ok());
  EXPECT_EQ(bytes, "line0");
  ASSERT_TRUE(reader->ReadAt(text.size() - 4, 100, &bytes).ok());
  EXPECT_EQ(bytes, text.substr(text.size() - 4));
  // The lines go on from the second, through every refill to the last.
  size_t count = 1;
  std::string last;
  while (reader->ReadLine(100, &line) == LineReader::Result::kLine) {
    if (count < 3) {
      EXPECT_EQ(line, "line" + std::to_string(count) + "@x.de");
    }
    last = line;
    ++count;
  }
  EXPECT_FALSE(reader->Failed());
  EXPECT_EQ(last, "line" + std::to_string(count - 1) + "@x.de");
  EXPECT_EQ(reader->Position(), text.size());
}

// Another user's link where the tool writes (an output file, a journal's
// files) is never written through: the opens that write refuse it, and
// refuse a link to nothing without making its target; Stat tells it.
// Windows: a symbolic link is a reparse point (made where the system
// lets this user make one; Wine makes a Unix link).
TEST(FilePathsTest, TheOpensThatWriteRefuseALink) {
  testing::TempDir temp;
  const std::string target = temp.dir() + "victim.txt";
  const std::string missing = temp.dir() + "missing.txt";
  std::ofstream(target, std::ios::binary) << "kept\r\n";
  // A link to `to` at `at`; false (and why) when the system makes none.
  const auto makeLink = [](const std::string& to, const std::string& at,
                           std::string* why) {
#ifdef _WIN32
    // The flag lets a user without the right make one in developer mode.
    if (CreateSymbolicLinkA(at.c_str(), to.c_str(), 0x2) == 0) {
      *why = "CreateSymbolicLinkA failed, error " +
             std::to_string(GetLastError());
      return false;
    }
    // Wine 8 reports success and makes nothing.
    const DWORD attributes = GetFileAttributesA(at.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      *why = "CreateSymbolicLinkA made no reparse point";
      return false;
    }
    return true;
#else
    std::error_code error;
    std::filesystem::create_symlink(to, at, error);
    *why = error.message();
    return !error;
#endif
  };
  std::string why;
  if (!makeLink(target, temp.dir() + "link.txt", &why)) {
    GTEST_SKIP() << "no symbolic link can be made: " << why;
  }
  ASSERT_TRUE(makeLink(missing, temp.dir() + "dangling.txt", &why)) << why;
  FileSystem* fs = RealFileSystem();
  for (const char* name : {"link.txt", "dangling.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = temp.dir() + name;
    FileInfo info;
    ASSERT_TRUE(fs->Stat(path, &info).ok());
    EXPECT_TRUE(info.link);
    std::unique_ptr<WritableFile> file;
    EXPECT_TRUE(IsLinkRefused(fs->OpenForAppend(path, &file)));
    std::unique_ptr<FixedLengthFile> log;
    EXPECT_TRUE(IsLinkRefused(fs->OpenFixedLength(path, 4096, &log)));
    std::unique_ptr<FileLock> lock;
    EXPECT_TRUE(IsLinkRefused(fs->LockFile(path, &lock)));
  }
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\r\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  FileInfo plain;
  ASSERT_TRUE(fs->Stat(target, &plain).ok());
  EXPECT_FALSE(plain.link);
  EXPECT_EQ(plain.kind, FileKind::kRegular);
}

// Two names of one file must be told as one wherever the run keeps a file's
// place (the run's output files, its journal): on Windows "GERMANY.txt" is
// "Germany.txt".
TEST(FilePathsTest, SameFileKeyIsOneForTheNamesOfOneFile) {
  const std::string a = std::string("R") + kPathSeparator + "Germany.txt";
  const std::string b = std::string("R") + kPathSeparator + "GERMANY.txt";
  const std::string c = std::string("R") + kPathSeparator + "France.txt";
#ifdef _WIN32
  EXPECT_EQ(SameFileKey(a), SameFileKey(b));
#else
  EXPECT_NE(SameFileKey(a), SameFileKey(b));
#endif
  EXPECT_NE(SameFileKey(a), SameFileKey(c));
  EXPECT_EQ(SameFileKey(a), SameFileKey(a));
  if (SameFileKey(a) == SameFileKey(b)) {
    // The two names open one file where the key says so.
    testing::TempDir dir;
    std::ofstream(dir.dir() + "Germany.txt") << "x";
    EXPECT_TRUE(std::filesystem::exists(dir.dir() + "GERMANY.txt"));
  }
}

// The longest name a folder takes: every name up to it can be made there,
// and on Windows a deep folder leaves less than 255 beside its path.
TEST(FilePathsTest, LongestFileNameIsWhatTheFolderTakes) {
  testing::TempDir dir;
  const size_t longest = LongestFileName(dir.dir());
  ASSERT_GT(longest, 100u);
  ASSERT_LE(longest, 255u);
  // As the run opens its output files.
  const auto opens = [](const std::string& path) {
    std::unique_ptr<WritableFile> file;
    return RealFileSystem()->OpenForAppend(path, &file).ok();
  };
  EXPECT_TRUE(opens(dir.dir() + std::string(longest, 'n')));
#ifndef _WIN32
  EXPECT_FALSE(opens(dir.dir() + std::string(longest + 1, 'n')));
#else
  // Windows counts MAX_PATH with the path's ending NUL (Wine lets one
  // character more through, so only the count is checked here).
  const std::string deep = dir.dir() + std::string(120, 'd') + "\\";
  std::filesystem::create_directory(deep);
  EXPECT_EQ(LongestFileName(deep), MAX_PATH - 1 - AbsolutePath(deep).size());
#endif
}

TEST(FilePathsTest, ReplaceFileContentsReplacesWholeOrNotAtAll) {
  testing::TempDir temp;
  const std::string path = temp.dir() + "Setting.ini";
  ASSERT_TRUE(ReplaceFileContents(RealFileSystem(), path, "[a]\nx=1\n").ok());
  ASSERT_TRUE(ReplaceFileContents(RealFileSystem(), path, "[a]\nx=2\n").ok());
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(path, &contents));
  EXPECT_EQ(contents, "[a]\nx=2\n");
  EXPECT_FALSE(ReplaceFileContents(
                   RealFileSystem(),
                   temp.dir() + "missing" + kPathSeparator + "Setting.ini", "x")
                   .ok());
  // Nothing is left behind beside the file.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// What another program adds to a list after the open is not read, and the
// open file tells that it grew; a peek shows the first bytes without
// consuming them. The other program writes through a stream of its own,
// which on Windows shares the file as editors and exporters do.
TEST(FilePathsTest, ALineReaderStopsAtTheLengthItWasOpenedWith) {
  testing::TempDir temp;
  const std::string path = temp.dir() + "growing.txt";
  const auto append = [&path](const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
    return static_cast<bool>(out.flush());
  };
  ASSERT_TRUE(append("a@b.de\r\nhalf@wri"));
  std::unique_ptr<LineReader> reader = OpenLineReader(path);
  ASSERT_NE(reader, nullptr);
  FileInfo now;
  ASSERT_TRUE(reader->StatNow(&now).ok());
  EXPECT_EQ(now.size, 16u);
  EXPECT_EQ(now.modifiedNs, reader->ModifiedNs());
  EXPECT_EQ(reader->Peek(4), "a@b.");
  EXPECT_EQ(reader->Position(), 0u);
  ASSERT_TRUE(append("tten.de\r\nnext@line.de\r\n"));
  ASSERT_TRUE(reader->StatNow(&now).ok());
  EXPECT_EQ(now.size, 39u);
  EXPECT_EQ(reader->Length(), 16u);

  using Result = LineReader::Result;
  std::string line;
  ASSERT_EQ(reader->ReadLine(100, &line), Result::kLine);
  EXPECT_EQ(line, "a@b.de");
  ASSERT_EQ(reader->ReadLine(100, &line), Result::kUnended);
  EXPECT_EQ(line, "half@wri");
  EXPECT_EQ(reader->ReadLine(100, &line), Result::kEnd);
  EXPECT_FALSE(reader->Failed());
  EXPECT_EQ(reader->Position(), 16u);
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
// file may be read by others while it is appended to, but not written to
// by anyone else (that is a sharing violation, to be waited out).
TEST(FilePathsTest, ShareModes) {
  testing::TempDir temp;
  const std::string list = temp.dir() + "list.txt";
  ASSERT_TRUE(ReplaceFileContents(RealFileSystem(), list, "a@b.de\n").ok());
  auto reader = OpenLineReader(list);
  ASSERT_NE(reader, nullptr);
  std::string contents;
  EXPECT_TRUE(ReadWholeFile(list, &contents));
  std::unique_ptr<WritableFile> file;
  EXPECT_TRUE(RealFileSystem()->OpenForAppend(list, &file).ok())
      << "an appender lets the reader go on";
  file.reset();
  reader.reset();

  const std::string out = temp.dir() + "Germany.txt";
  std::unique_ptr<WritableFile> held;
  ASSERT_TRUE(RealFileSystem()->OpenForAppend(out, &held).ok());
  EXPECT_TRUE(AppendRecord(held.get(), "x@y.de", "\r\n").ok());
  const Status second = RealFileSystem()->OpenForAppend(out, &file);
  EXPECT_EQ(second.code(), std::errc::resource_unavailable_try_again);
  ASSERT_TRUE(ReadWholeFile(out, &contents)) << "others may read it";
  EXPECT_EQ(contents, "x@y.de\r\n");
  EXPECT_TRUE(IsRegularFile(out)) << "a file held by another is still a file";
  EXPECT_TRUE(held->Close().ok());
  EXPECT_TRUE(RealFileSystem()->OpenForAppend(out, &file).ok());
}
#endif

}  // namespace
}  // namespace velmora::platform
