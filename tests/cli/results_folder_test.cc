// Where velmora-cli sort makes its result directory, without a process and
// without root: an app folder that takes no files refuses the run before it
// starts and says what to do, and --output-dir sorts elsewhere.
// (sort_output_faults_test.cc shows the same through the real program on a
// read-only mount.)

#include "cli/results_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/faulty_file_system.h"
#include "support/temp_dir.h"

namespace velmora::cli {
namespace {

TEST(ResultsFolderTest, AnAppFolderThatTakesNoFiles) {
  const char sep = platform::kPathSeparator;
  testing::TempDir dir;
  const std::string app = dir.dir() + "app" + sep;
  std::filesystem::create_directory(app);
  for (const std::errc reason :
       {std::errc::read_only_file_system, std::errc::permission_denied}) {
    const std::string why = std::make_error_code(reason).message();
    SCOPED_TRACE(why);
    testing::FaultyFileSystem fs;
    std::string folder;
    ASSERT_TRUE(ChooseResultsFolder(&fs, app, "", &folder).ok());
    EXPECT_EQ(folder, app);

    fs.Refuse(app, reason);
    Status chosen = ChooseResultsFolder(&fs, app, "", &folder);
    EXPECT_EQ(chosen.message(),
              "The result directory cannot be made in the app folder \"" +
                  app + "\": " + why +
                  "!\nGive --output-dir DIR to sort into a folder you can "
                  "write.");
    EXPECT_EQ(chosen.code(), reason);
    EXPECT_EQ(folder, "");

    const std::string mine = dir.dir() + "mine" + sep + "results";
    ASSERT_TRUE(ChooseResultsFolder(&fs, app, mine, &folder).ok());
    EXPECT_EQ(folder, mine + sep);
    EXPECT_TRUE(std::filesystem::is_directory(mine));

    chosen = ChooseResultsFolder(&fs, app, app + "out", &folder);
    EXPECT_EQ(chosen.message(), "The result directory cannot be made in \"" +
                                    app + "out" + sep + "\": " + why + "!");
    EXPECT_EQ(folder, "");
    EXPECT_FALSE(std::filesystem::exists(app + "out"));
  }
}

}  // namespace
}  // namespace velmora::cli
