#include "app/window_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/faulty_file_system.h"
#include "support/fs_faults.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::ScopedEnv;

TEST(WindowFolders, AWritableAppFolderKeepsEverything) {
  testing::TempDir dir;
  // A Country.mmdb of the user's own does not replace a writable folder's.
  const std::string data = dir.dir() + "data";
  std::filesystem::create_directories(data + "/velmora");
  std::ofstream(data + "/velmora/Country.mmdb") << "x";
  ScopedEnv dataHome("XDG_DATA_HOME", data.c_str());
  const WindowFolders folders = ChooseWindowFolders(dir.dir());
  EXPECT_EQ(folders.settings, dir.dir());
  EXPECT_EQ(folders.results, dir.dir());
  EXPECT_FALSE(folders.resultsMoved);
  EXPECT_EQ(folders.countryDatabase, "");
}

// Settings and results in the user's folders, made on the way, when the
// app folder (reached through `fs`) takes no files; the app folder again
// when no user folder can be had.
void ExpectTheUsersFoldersFor(const std::string& app, const std::string& scratch,
                              platform::FileSystem* fs) {
  const std::string config = scratch + "config";
  const std::string data = scratch + "deep/data";
  ScopedEnv configHome("XDG_CONFIG_HOME", config.c_str());
  ScopedEnv dataHome("XDG_DATA_HOME", data.c_str());

  const WindowFolders folders = ChooseWindowFolders(app, fs);
  EXPECT_EQ(folders.settings, config + "/velmora/");
  EXPECT_EQ(folders.results, data + "/velmora/");
  EXPECT_TRUE(folders.resultsMoved);
  EXPECT_TRUE(std::filesystem::is_directory(folders.settings));
  EXPECT_TRUE(std::filesystem::is_directory(folders.results));
  // The shipped database, until the user puts one in the data folder.
  EXPECT_EQ(folders.countryDatabase, "");
  std::ofstream(data + "/velmora/Country.mmdb") << "x";
  EXPECT_EQ(ChooseWindowFolders(app, fs).countryDatabase,
            data + "/velmora/Country.mmdb");

  // No user folder to be had: the app folder, whose failures the window
  // reports as ever.
  const std::string file = scratch + "a-file";
  std::ofstream(file) << "not a folder\n";
  ScopedEnv blockedConfig("XDG_CONFIG_HOME", file.c_str());
  ScopedEnv blockedData("XDG_DATA_HOME", file.c_str());
  const WindowFolders fallback = ChooseWindowFolders(app, fs);
  EXPECT_EQ(fallback.settings, app);
  EXPECT_EQ(fallback.results, app);
  EXPECT_FALSE(fallback.resultsMoved);
}

// An installed copy: settings and results move to the user's own folders,
// which are made on the way.
TEST(WindowFolders, AReadOnlyAppFolderSendsThemToTheUsersFolders) {
  testing::TempDir dir;
  const std::string app = dir.dir() + "app/";
  std::filesystem::create_directory(app);
  testing::TmpfsMount mount;
  if (!mount.Mount(app, 1 << 20)) GTEST_SKIP() << mount.Error();
  ASSERT_TRUE(mount.RemountReadOnly()) << mount.Error();
  ExpectTheUsersFoldersFor(app, dir.dir(), platform::RealFileSystem());
}

// The same without a mount, so without root: an app folder that refuses
// new files, whether read-only or only the administrator's to write.
TEST(WindowFolders, AnAppFolderThatRefusesFilesSendsThemToTheUsersFolders) {
  for (const std::errc reason :
       {std::errc::read_only_file_system, std::errc::permission_denied}) {
    SCOPED_TRACE(std::make_error_code(reason).message());
    testing::TempDir dir;
    const std::string app = dir.dir() + "app/";
    std::filesystem::create_directory(app);
    testing::FaultyFileSystem fs;
    fs.Refuse(app, reason);
    ExpectTheUsersFoldersFor(app, dir.dir(), &fs);
  }
}

}  // namespace
}  // namespace velmora
