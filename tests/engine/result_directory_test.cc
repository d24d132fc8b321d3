#include "engine/result_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/file_system.h"
#include "test_support.h"
#include "support/utc_time_zone.h"

namespace velmora {
namespace {

constexpr std::time_t kWhen = 1794441600;  // 2026-11-12 00:00:00 UTC

class ResultDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseUtcTimeZone();
  }
};

TEST_F(ResultDirectoryTest, NamesFromTheTemplate) {
  struct Case {
    std::string resultDir;
    std::string name;
  } const cases[] = {
      // An empty template (after conversion) falls back to the default.
      {"", "Result_2026-11-12"},
      {"Result_%Y-%m-%d", "Result_2026-11-12"},
      // Backslashes are directory levels.
      {"Results\\%Y\\%m", "Results/2026/11"},
      {"Out/%d", "Out/12"},
      // Conversions strftime does not define stay as written.
      {"Result_%Q", "Result_%Q"},
      {"Result_%", "Result_%"},
      {"100%%", "100%"},
      // 127 characters fit; 128 or more give an empty name.
      {std::string(127, 'r'), std::string(127, 'r')},
      {std::string(128, 'r'), ""},
      {std::string(120, 'r') + "%Y%m%d", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResultDirectoryName(c.resultDir, kWhen), testing::NativePath(c.name))
        << "template: " << c.resultDir;
  }
}

TEST_F(ResultDirectoryTest, PathIsTheAppDirectoryNameAndASeparator) {
  const std::string app = testing::NativePath("/opt/velmora/");
  EXPECT_EQ(ResultDirectoryPath(app, "", kWhen),
            testing::NativePath("/opt/velmora/Result_2026-11-12/"));
  // A name too long leaves the app directory with a second separator.
  EXPECT_EQ(ResultDirectoryPath(app, std::string(200, 'x'), kWhen),
            testing::NativePath("/opt/velmora//"));
}

TEST_F(ResultDirectoryTest, CreatesOnlyTheLastLevel) {
  testing::TempDir app;
  platform::FileSystem* fs = platform::RealFileSystem();
  EXPECT_TRUE(EnsureResultDirectory(fs, app.dir() + "Result/").ok());
  EXPECT_TRUE(platform::IsDirectory(app.dir() + "Result"));
  // Already there.
  EXPECT_TRUE(EnsureResultDirectory(fs, app.dir() + "Result/").ok());
  EXPECT_EQ(EnsureResultDirectory(fs, app.dir() + "No/Parent/").code(),
            std::errc::no_such_file_or_directory);
  EXPECT_FALSE(platform::PathExists(app.dir() + "No"));
  EXPECT_TRUE(EnsureResultDirectory(fs, app.dir() + "Result/Nested/").ok());
  // A file in the way is not a result directory.
  testing::WriteFile(app.dir() + "Plain", "x");
  EXPECT_TRUE(EnsureResultDirectory(fs, app.dir() + "Plain/").code())
      << "no reason given";
}

}  // namespace
}  // namespace velmora
