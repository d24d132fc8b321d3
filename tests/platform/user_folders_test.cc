#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "support/fs_faults.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using testing::ScopedEnv;

struct XdgCase {
  const char* xdgConfig;  // nullptr: unset
  const char* xdgData;
  const char* settings;
  const char* results;
};

class UserFoldersTest : public ::testing::TestWithParam<XdgCase> {};

TEST_P(UserFoldersTest, FollowTheXdgRules) {
  const XdgCase& c = GetParam();
  ScopedEnv home("HOME", "/home/ann");
  ScopedEnv config("XDG_CONFIG_HOME", c.xdgConfig);
  ScopedEnv data("XDG_DATA_HOME", c.xdgData);
  EXPECT_EQ(UserSettingsFolder(), c.settings);
  EXPECT_EQ(UserResultsFolder(), c.results);
  // A user's own Country.mmdb sits beside the results, in the data home.
  EXPECT_EQ(UserDataFolder(), c.results);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserFoldersTest,
    ::testing::Values(
        XdgCase{nullptr, nullptr, "/home/ann/.config/velmora/",
                "/home/ann/.local/share/velmora/"},
        XdgCase{"/cfg", "/data/", "/cfg/velmora/", "/data/velmora/"},
        // Empty or relative values are not to be used.
        XdgCase{"", "relative/data", "/home/ann/.config/velmora/",
                "/home/ann/.local/share/velmora/"}));

TEST(CanCreateFilesIn, TellsAWritableFolderFromOthers) {
  testing::TempDir dir;
  EXPECT_TRUE(CanCreateFilesIn(dir.path()));
  EXPECT_TRUE(CanCreateFilesIn(dir.dir()));
  EXPECT_FALSE(CanCreateFilesIn(dir.dir() + "missing"));
  // The probe leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CanCreateFilesIn, AReadOnlyMountEvenForRoot) {
  testing::TempDir dir;
  testing::TmpfsMount mount;
  if (!mount.Mount(dir.path(), 1 << 20)) GTEST_SKIP() << mount.Error();
  ASSERT_TRUE(CanCreateFilesIn(dir.path()));
  ASSERT_TRUE(mount.RemountReadOnly()) << mount.Error();
  std::error_code error;
  EXPECT_FALSE(CanCreateFilesIn(dir.path(), &error));
  EXPECT_EQ(error, std::errc::read_only_file_system);
}

TEST(CreateDirectoryTree, MakesEveryMissingLevel) {
  testing::TempDir dir;
  const std::string deep = dir.dir() + "a/b/c";
  EXPECT_TRUE(CreateDirectoryTree(deep + "/"));
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_TRUE(CreateDirectoryTree(deep));  // already there
  ASSERT_TRUE(ReplaceFileContents(dir.dir() + "file", "x"));
  std::error_code error;
  EXPECT_FALSE(CreateDirectoryTree(dir.dir() + "file/below", &error));
  EXPECT_EQ(error, std::errc::not_a_directory);
}

}  // namespace
}  // namespace velmora::platform
