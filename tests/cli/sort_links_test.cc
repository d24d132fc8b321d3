// velmora-cli sort in a result directory where another user planted real
// symbolic links (the journal folder, a country's file) or a journal that
// names a file two levels above it: nothing outside the result directory
// changes, byte for byte, and each is refused or reported as the contract
// says. (tests/engine/sort_run_hostile_files_test.cc has every case
// through a fake file system.)

#include <gtest/gtest.h>
#include <unistd.h>  // symlink

#include <filesystem>
#include <map>
#include <string>

#include "cli/sort_fixture.h"
#include "output/journal_fixture.h"
#include "output/journal_format.h"
#include "output/run_identity.h"
#include "support/tree_snapshot.h"

namespace velmora {
namespace {

using fixtures::CliResult;
using fixtures::ReadFile;
using fixtures::WriteFile;

// What `root` holds but the folder `skip` (when given) and what
// velmora-cli printed (cli-stdout, cli-stderr, beside the list).
std::map<std::string, std::string> Snapshot(const std::string& root,
                                            const std::string& skip = "") {
  return testing::TreeSnapshot(
      root, {skip, root + "/cli-stdout", root + "/cli-stderr"});
}

class SortLinksTest : public fixtures::SortFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(AppDir());
    InstallAppFiles(AppDir(), fixtures::TldRulePack("Result"));
    std::filesystem::create_directories(Result());
    std::filesystem::create_directories(Scratch() + "/outside/journal");
    WriteFile(Scratch() + "/outside/victim", "victim\r\nhalf");
    WriteFile(ListPath(), "a@x.de\nb@y.at\n");
  }

  std::string Result() const { return AppDir() + "/Result"; }
  CliResult SortList(const std::string& option = "") {
    if (option.empty()) return Sort({"--delay-ms", "0", ListPath()});
    return Sort({option, "--delay-ms", "0", ListPath()});
  }
};

TEST_F(SortLinksTest, ALinkedJournalFolderRefusesTheRun) {
  ASSERT_EQ(symlink((Scratch() + "/outside/journal").c_str(),
                    (Result() + "/.velmora").c_str()),
            0);
  const auto before = Snapshot(Scratch());
  const CliResult result = SortList();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "The run cannot keep its journal in " + Result() + "/: \"" +
                Result() +
                "/.velmora\" is a symbolic link: Velmora writes no file "
                "through a link. Nothing was written; remove it, or choose "
                "another result directory.\n");
  EXPECT_EQ(Snapshot(Scratch()), before);
}

TEST_F(SortLinksTest, ALinkedCountryFileIsNotWrittenThrough) {
  ASSERT_EQ(symlink((Scratch() + "/outside/victim").c_str(),
                    (Result() + "/de.txt").c_str()),
            0);
  const auto before = Snapshot(Scratch(), Result());
  const CliResult result = SortList();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("1 record could not be written to the result "
                            "directory!\nResult directory: " +
                            Result() +
                            "/\nFirst error: \"de.txt\" is a symbolic link: "
                            "Velmora writes no file through a link\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(Result() + "/at.txt"), "b@y.at\r\n");
  EXPECT_EQ(Snapshot(Scratch(), Result()), before);
}

// A killed run's journal whose file table names "../../victim" (its
// checksums made anew): before, the repair cut that file and moved its
// half record beside it. sort and --resume refuse with one message;
// --again sorts beside it and leaves it as it is.
TEST_F(SortLinksTest, AJournalNamingAFileOutsideChangesNothing) {
  WriteFile(Scratch() + "/victim", "victim\r\nhalf");
  JournalState state;
  ASSERT_TRUE(
      IdentifyList(platform::RealFileSystem(), ListPath(), &state.list).ok());
  state.files.push_back(JournalFile{"../../victim", 0});
  state.targets.push_back(JournalTarget{"Germany", 0, 0});
  state.generation = 1;
  testing::WriteKilledJournal(Result() + "/.velmora", state, 0, "victim\r\n");
  const std::string refusal =
      "The run's journal \"" + Result() +
      "/.velmora/run-1.run\" is damaged (a file name that is not a plain "
      "name of the result directory): nothing was changed. To sort the list "
      "afresh beside it, use --again.\n";
  const auto before = Snapshot(Scratch());
  for (const std::string option : {"", "--resume"}) {
    SCOPED_TRACE(option);
    const CliResult result = SortList(option);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, refusal);
    EXPECT_EQ(Snapshot(Scratch()), before);
  }
  const std::string damaged = ReadFile(Result() + "/.velmora/run-1.run");
  const auto outside = Snapshot(Scratch(), Result());
  const CliResult again = SortList("--again");
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(Scratch() + "/victim"), "victim\r\nhalf");
  EXPECT_EQ(ReadFile(Result() + "/.velmora/run-1.run"), damaged);
  EXPECT_EQ(ReadFile(Result() + "/de.txt"), "a@x.de\r\n");
  EXPECT_EQ(Snapshot(Scratch(), Result()), outside);
}

}  // namespace
}  // namespace velmora
