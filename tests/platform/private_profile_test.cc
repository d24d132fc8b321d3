#include "platform/private_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "platform/faulty_file_system.h"
#include "platform/file_system.h"
#ifndef _WIN32
#include "support/fs_faults.h"
#endif
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

// The settings file on the real disk, as the window keeps it.
std::string ReadProfile(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& fallback,
                        size_t bufferSize) {
  return ReadProfileString(RealFileSystem(), path, section, key, fallback,
                           bufferSize);
}

bool WriteProfile(const std::string& path, const std::string& section,
                  const std::string& key, const std::string& value) {
  return WriteProfileString(RealFileSystem(), path, section, key, value).ok();
}

class PrivateProfileTest : public ::testing::Test {
 protected:
  void WriteRaw(const std::string& text) {
    ASSERT_TRUE(ReplaceFileContents(RealFileSystem(), path_, text).ok());
  }
  std::string Contents() {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path_, &text));
    return text;
  }
  testing::TempDir temp_;
  const std::string dir_ = temp_.path();
  const std::string path_ = dir_ + "/Setting.ini";
};

TEST_F(PrivateProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "10");
  WriteRaw("[Other]\nThreadCount=3\n[Velmora]\nCountryMode=1\n");
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "10");
  EXPECT_EQ(ReadProfile(path_, "Missing", "CountryMode", "", 256), "");
}

TEST_F(PrivateProfileTest, ReadsValuesAsTheWindowsFunctionsDo) {
  WriteRaw(
      "; comment\r\n"
      "[velmora]\r\n"
      "  threadcount =  8  \r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Empty=\r\n"
      "Junk line without equals\r\n"
      "Long=" +
      std::string(300, 'x') + "\r\n");
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "8");
  EXPECT_EQ(ReadProfile(path_, "Velmora", "Quoted", "", 256), "  spaced  ");
  EXPECT_EQ(ReadProfile(path_, "Velmora", "Empty", "10", 256), "");
  EXPECT_EQ(ReadProfile(path_, "Velmora", "Long", "", 256),
            std::string(255, 'x'));
}

TEST_F(PrivateProfileTest, WritesCreateFileAndSectionInOrderOfFirstWrite) {
  ASSERT_TRUE(WriteProfile(path_, "Velmora", "CountryModeId", "9"));
  ASSERT_TRUE(WriteProfile(path_, "Velmora", "ThreadCount", "8"));
  ASSERT_TRUE(WriteProfile(path_, "Velmora", "CountryMode", "1"));
  EXPECT_EQ(Contents(),
            "[Velmora]\nCountryModeId=9\nThreadCount=8\nCountryMode=1\n");
  ASSERT_TRUE(WriteProfile(path_, "Velmora", "ThreadCount", ""));
  EXPECT_EQ(Contents(),
            "[Velmora]\nCountryModeId=9\nThreadCount=\nCountryMode=1\n");
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "");
}

TEST_F(PrivateProfileTest, WritesKeepOtherSectionsKeysAndComments) {
  WriteRaw(
      "; keep "
      "me\n[Other]\nA=1\n\n[Velmora]\nThreadCount=4\nX=y\n\n[Last]\nB=2\n");
  ASSERT_TRUE(WriteProfile(path_, "VELMORA", "threadcount", "12"));
  ASSERT_TRUE(WriteProfile(path_, "Velmora", "CountryMode", "2"));
  ASSERT_TRUE(WriteProfile(path_, "New", "K", "v"));
  EXPECT_EQ(
      Contents(),
      "; keep "
      "me\n[Other]\nA=1\n\n[Velmora]\nthreadcount=12\nX=y\nCountryMode=2\n\n"
      "[Last]\nB=2\n[New]\nK=v\n");
}

TEST_F(PrivateProfileTest, DamagedFilesReadWithoutTrouble) {
  WriteRaw(std::string(
      "\x00\xff[\n]]]\n[Velmora\nThreadCount=5\n=\n[Velmora]\nThreadCount=6\n",
      57));
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "6");
  ASSERT_TRUE(WriteProfile(path_, "Velmora", "ThreadCount", "7"));
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "7");
}

TEST_F(PrivateProfileTest, DamagedContentsReadAsTheirDefaultsOrCutValues) {
  struct Case {
    const char* what;
    std::string contents;
    std::string value;
  } const cases[] = {
      {"only zero bytes", std::string(4096, '\0'), "10"},
      {"cut inside the key", "[Velmora]\nThreadCou", "10"},
      {"cut after the value", "[Velmora]\nThreadCount=12", "12"},
      {"a value of a megabyte",
       "[Velmora]\nThreadCount=" + std::string(1 << 20, '7'),
       std::string(255, '7')},
      {"a line of a megabyte before",
       std::string(1 << 20, '[') + "\n[Velmora]\nThreadCount=4\n", "4"},
      {"random bytes", std::string("\x8b\x1f\x00\xff=\n[\xfe]\n=\x01\n", 13),
       "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRaw(c.contents);
    EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), c.value);
  }
}

// The folder refuses changes, for root too (a read-only mount, an
// immutable folder, no write access): the write fails with the system's
// reason, the file stays as it was, and no temporary file is left. A disk
// that fills up in mid-write does the same.
TEST_F(PrivateProfileTest, AWriteThatCannotBeMadeKeepsTheFileAsItWas) {
  WriteRaw("[Velmora]\nThreadCount=3\n");
  for (const std::errc reason :
       {std::errc::read_only_file_system, std::errc::operation_not_permitted,
        std::errc::permission_denied, std::errc::no_space_on_device}) {
    SCOPED_TRACE(std::make_error_code(reason).message());
    testing::FaultyFileSystem fs;
    if (reason == std::errc::no_space_on_device) {
      fs.FillAfter(10);
    } else {
      fs.Refuse(dir_, reason);
    }
    EXPECT_EQ(
        WriteProfileString(&fs, path_, "Velmora", "ThreadCount", "9").code(),
        reason);
    EXPECT_EQ(Contents(), "[Velmora]\nThreadCount=3\n");
    EXPECT_EQ(ReadProfileString(&fs, path_, "Velmora", "ThreadCount", "", 256),
              "3");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
  }
}

#ifndef _WIN32
// Faults made with the Linux kernel.

// A FIFO in the file's place must not hold up the window (an open for
// reading would wait for a writer): it reads as missing and is not written.
TEST_F(PrivateProfileTest, ASettingsFileThatIsAFifoIsNeitherReadNorWritten) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "10");
  EXPECT_FALSE(WriteProfile(path_, "Velmora", "ThreadCount", "9"));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The application folder cannot be written (immutable here, which binds
// root too): writes fail, the file stays as it was, no temporary is left.
TEST_F(PrivateProfileTest, AReadOnlyFolderKeepsTheFileAsItWas) {
  WriteRaw("[Velmora]\nThreadCount=3\n");
  std::string why;
  if (!testing::SetImmutable(dir_, true, &why)) GTEST_SKIP() << why;
  const bool written = WriteProfile(path_, "Velmora", "ThreadCount", "9");
  testing::SetImmutable(dir_, false, &why);
  EXPECT_FALSE(written);
  EXPECT_EQ(Contents(), "[Velmora]\nThreadCount=3\n");
  EXPECT_EQ(system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0)
      << "a temporary file was left behind";
}

TEST_F(PrivateProfileTest, FailedWritesReportFalseAndLeaveNoTrace) {
  // A parent that is not a directory, and a path that is a directory: both
  // fail for root as well.
  EXPECT_FALSE(
      WriteProfile(dir_ + "/missing/Setting.ini", "Velmora", "K", "v"));
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_FALSE(WriteProfile(path_, "Velmora", "ThreadCount", "9"));
  EXPECT_EQ(ReadProfile(path_, "Velmora", "ThreadCount", "10", 256), "10");
  EXPECT_EQ(system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0)
      << "a temporary file was left behind";
}

#endif  // _WIN32

}  // namespace
}  // namespace velmora::platform
