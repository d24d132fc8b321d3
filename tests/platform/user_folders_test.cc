/*
 * Checks where the user's settings, results and data folders lie under the XDG environment
 * variables, and how two folder helpers behave on the real file system. CanCreateFilesIn tells
 * through a Status whether a folder takes new files, and CreateDirectoryTree makes the missing
 * levels of a path. The last two tests also check the error code of a failure.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/status.h"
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

// Each folder ends in one slash whether or not the variable did: "/cfg" gives "/cfg/velmora/" and
// "/data/" gives "/data/velmora/".
INSTANTIATE_TEST_SUITE_P(
    Cases, UserFoldersTest,
    ::testing::Values(XdgCase{nullptr, nullptr, "/home/ann/.config/velmora/",
                              "/home/ann/.local/share/velmora/"},
                      XdgCase{"/cfg", "/data/", "/cfg/velmora/",
                              "/data/velmora/"},
                      // Empty or relative values are not to be used.
                      XdgCase{"", "relative/data", "/home/ann/.config/velmora/",
                              "/home/ann/.local/share/velmora/"}));

TEST(CanCreateFilesIn, TellsAWritableFolderFromOthers) {
  testing::TempDir dir;
  FileSystem* fs = RealFileSystem();
  EXPECT_TRUE(CanCreateFilesIn(fs, dir.path()).ok());
  EXPECT_TRUE(CanCreateFilesIn(fs, dir.dir()).ok());
  EXPECT_FALSE(CanCreateFilesIn(fs, dir.dir() + "missing").ok());
  // The probe leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CanCreateFilesIn, AReadOnlyMountEvenForRoot) {
  testing::TempDir dir;
  testing::TmpfsMount mount;
  // Permission bits do not stop root, but a read-only mount does. Where the mount cannot be made,
  // the test is skipped.
  if (!mount.Mount(dir.path(), 1 << 20)) GTEST_SKIP() << mount.Error();
  // The folder must accept files before the remount, so that the later refusal can be put down to
  // the remount.
  ASSERT_TRUE(CanCreateFilesIn(RealFileSystem(), dir.path()).ok());
  ASSERT_TRUE(mount.RemountReadOnly()) << mount.Error();
  const Status probed = CanCreateFilesIn(RealFileSystem(), dir.path());
  EXPECT_FALSE(probed.ok());
  EXPECT_EQ(probed.code(), std::errc::read_only_file_system);
}

TEST(CreateDirectoryTree, MakesEveryMissingLevel) {
  testing::TempDir dir;
  const std::string deep = dir.dir() + "a/b/c";
  FileSystem* fs = RealFileSystem();
  // A trailing slash must not count as one more level.
  EXPECT_TRUE(CreateDirectoryTree(fs, deep + "/").ok());
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_TRUE(CreateDirectoryTree(fs, deep).ok());  // already there
  ASSERT_TRUE(
      ReplaceFileContents(RealFileSystem(), dir.dir() + "file", "x").ok());
  // A regular file stands where a folder is needed, so nothing can be made below it.
  const Status made = CreateDirectoryTree(fs, dir.dir() + "file/below");
  EXPECT_FALSE(made.ok());
  EXPECT_EQ(made.code(), std::errc::not_a_directory);
}

}  // namespace
}  // namespace velmora::platform
