// Files another user or program planted in a result directory, through a
// FaultyFileSystem that takes chosen paths for links (so the table runs
// alike on every system): a link where an output file, the journal folder
// or a journal file goes, a journal folder that is a file, and journals
// whose names or numbers no run of the list wrote. A start writes through
// no link and repairs from no such journal: it refuses with one message,
// and nothing in the app folder changes; an output file that is a link
// only costs its records, said as unwritten. (tests/cli/sort_links_test.cc
// makes real links.)

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/journal_fixture.h"
#include "output/journal_format.h"
#include "output/run_identity.h"
#include "output/run_journal.h"
#include "platform/faulty_file_system.h"
#include "support/tree_snapshot.h"
#include "run_fixture.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class SortRunHostileFilesTest : public testing::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    Build();
  }
  void TearDown() override { run_.reset(); }

  std::string JournalDir() const { return ResultDir() + ".velmora"; }
  std::string StatePath() const {
    return JournalDir() + platform::kPathSeparator + "run-1.run";
  }

  // An unfinished journal of the list killed while writing its first
  // record, "victim\r\n" at the start of its first file
  // (`state.files[0]`): as a killed run leaves it, or as `tamper` changes
  // it. `intentLine` is the line that record is of.
  void WriteJournal(const std::string& list,
                    const std::function<void(JournalState*)>& tamper,
                    uint64_t intentLine = 0) {
    JournalState state;
    ASSERT_TRUE(
        IdentifyList(platform::RealFileSystem(), list, &state.list).ok());
    state.files.push_back(JournalFile{"Germany.txt", 0});
    state.targets.push_back(JournalTarget{"Germany", 0, 0});
    state.generation = 1;
    if (tamper) tamper(&state);
    testing::WriteKilledJournal(JournalDir(), state, intentLine, "victim\r\n");
  }

  std::unique_ptr<testing::FaultyFileSystem> fs_ =
      std::make_unique<testing::FaultyFileSystem>();
};

TEST_F(SortRunHostileFilesTest, NothingIsWrittenThroughALinkNorAfterADamagedJournal) {
  const std::string dir = ResultDir();
  const std::string journal = JournalDir();
  const std::string linkText =
      "is a symbolic link: Velmora writes no file through a link.";
  const auto refusedFolder = [&](const std::string& what) {
    return "The run cannot keep its journal in " + dir + ": " + what +
           " Nothing was written; remove it, or choose another result "
           "directory.";
  };
  const auto damaged = [&](const std::string& reason) {
    return "The run's journal \"" + StatePath() + "\" is damaged (" + reason +
           "): nothing was changed.";
  };
  const std::string foreignName =
      "a file name that is not a plain name of the result directory";
  const auto named = [](const std::string& name) {
    return [name](JournalState* state) { state->files[0].name = name; };
  };
  struct Case {
    const char* what;
    // Makes the result directory as the case has it.
    std::function<void(const std::string& list)> prepare;
    // The refusal; empty when the run starts.
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {".velmora is a link",
       [&](const std::string&) {
         std::filesystem::create_directories(journal);
         fs_->PretendLink(journal);
       },
       refusedFolder("\"" + journal + "\" " + linkText)},
      {".velmora is a file",
       [&](const std::string&) { WriteFile(journal, "not a folder"); },
       refusedFolder("\"" + journal +
                     "\" is not a folder: the run keeps its journal there, "
                     "and writes nothing while it is another file.")},
      {"a journal file is a link",
       [&](const std::string& list) {
         WriteJournal(list, nullptr);
         fs_->PretendLink(StatePath());
       },
       refusedFolder("\"" + StatePath() + "\" " + linkText)},
      {"a journal naming ../x",
       [&](const std::string& list) {
         WriteJournal(list, named(std::string("..") +
                                  platform::kPathSeparator + "x"));
       },
       damaged(foreignName)},
      {"a journal naming a/b",
       [&](const std::string& list) { WriteJournal(list, named("a/b")); },
       damaged(foreignName)},
      {"a journal naming a\\b",
       [&](const std::string& list) { WriteJournal(list, named("a\\b")); },
       damaged(foreignName)},
      {"a journal naming C:x",
       [&](const std::string& list) { WriteJournal(list, named("C:x")); },
       damaged(foreignName)},
      {"a journal naming CON",
       [&](const std::string& list) { WriteJournal(list, named("CON")); },
       damaged(foreignName)},
      {"a journal naming lpt1.txt",
       [&](const std::string& list) { WriteJournal(list, named("lpt1.txt")); },
       damaged(foreignName)},
      {"a journal naming ..",
       [&](const std::string& list) { WriteJournal(list, named("..")); },
       damaged(foreignName)},
      {"a journal naming nothing",
       [&](const std::string& list) { WriteJournal(list, named("")); },
       damaged(foreignName)},
      {"a journal naming a name with a NUL",
       [&](const std::string& list) {
         WriteJournal(list, named(std::string("Germany.txt\0x", 13)));
       },
       damaged(foreignName)},
      {"a journal counting more lines than the list holds",
       [&](const std::string& list) {
         WriteJournal(list, [](JournalState* state) {
           state->written = state->list.size + 1;
         });
       },
       damaged("a count beyond what the list can hold")},
      {"a journal with a file end no file can have",
       [&](const std::string& list) {
         WriteJournal(list, [](JournalState* state) {
           state->files[0].end = UINT64_MAX - 3;
         });
       },
       damaged("a size beyond what a file or a line can be")},
      {"a journal logging a line beyond the list",
       [&](const std::string& list) {
         WriteJournal(list, nullptr, uint64_t{1} << 40);
       },
       damaged("a line number beyond what the list can hold")},
      {"a journal logging a line far past what it accounts for",
       [&](const std::string& list) {
         WriteJournal(list,
                      [](JournalState* state) {
                        state->list.size = uint64_t{1} << 40;
                      },
                      uint64_t{1} << 30);
       },
       damaged("a line number beyond what its state and log account for")},
      // A log entry planted below what the state vouches for would have
      // the repair cut off the records there.
      {"a journal logging a record where its state vouches for others",
       [&](const std::string& list) {
         WriteJournal(list, [](JournalState* state) {
           state->files[0].end = 8;
         });
       },
       damaged("a record said to go where its state vouches for others")},
      // Never read: a state grown past any run's would take the memory.
      {"a journal whose state is longer than any run writes",
       [&](const std::string& list) {
         WriteJournal(list, nullptr);
         std::filesystem::resize_file(StatePath(), kMaxStateBytes + 1);
       },
       damaged("a state longer than any run writes")},
      // The journal the tampered ones were made from is sound: repaired,
      // its record of 8 bytes taken in, the rest (not the run's) set
      // aside, and the run starts.
      {"a sound journal", [&](const std::string& list) {
         WriteJournal(list, nullptr);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_.reset();
    fs_ = std::make_unique<testing::FaultyFileSystem>();
    Build();
    run_->SetFileSystem(fs_.get());
    view_.ClearCalls();
    std::filesystem::remove_all(app_.dir());
    std::filesystem::create_directories(dir);
    const std::string list = UseList("a@de.example\nb@fr.example\n");
    // What a journal naming ../x would have cut: half a record at its end.
    WriteFile(app_.dir() + "x", "victim\r\nhalf");
    WriteFile(dir + "Germany.txt", "victim\r\nhalf");
    c.prepare(list);
    const auto before = testing::TreeSnapshot(app_.dir());
    const bool started = run_->Start(1, std::nullopt);
    if (started) Finish();
    if (c.refusal.empty()) {
      EXPECT_TRUE(started);
      EXPECT_EQ(ReadFile(dir + "Germany.txt"), "victim\r\na@de.example\r\n");
      EXPECT_EQ(ReadFile(dir + "Germany.txt.fragment"), "half");
      EXPECT_EQ(ReadFile(app_.dir() + "x"), "victim\r\nhalf");
      continue;
    }
    EXPECT_FALSE(started);
    EXPECT_EQ(view_.Messages(), std::vector<std::string>{c.refusal});
    EXPECT_EQ(testing::TreeSnapshot(app_.dir()), before);
  }
}

// An output file that is a link: its records are not written, counted as
// unwritten with the link named first, and the run goes on with the rest.
// A journal folder that is a link holds no run of anyone's, even when what
// it leads to holds one of this list: the front ends' question of what is
// there finds nothing, and a start is refused for the link (a resume could
// not be made there either).
TEST_F(SortRunHostileFilesTest, ALinkedJournalFolderHoldsNoRun) {
  run_->SetFileSystem(fs_.get());
  const std::string list = UseList("a@de.example\nb@fr.example\n");
  WriteJournal(list, nullptr);
  ASSERT_EQ(run_->RunsOfList().size(), 1u);
  fs_->PretendLink(JournalDir());
  EXPECT_TRUE(run_->RunsOfList().empty());
  EXPECT_FALSE(run_->Start(1, std::nullopt));
  ASSERT_EQ(view_.Messages().size(), 1u);
  EXPECT_NE(view_.Messages()[0].find("is a symbolic link"), std::string::npos)
      << view_.Messages()[0];
}

TEST_F(SortRunHostileFilesTest, AnOutputFileThatIsALinkIsNotWrittenThrough) {
  run_->SetFileSystem(fs_.get());
  std::filesystem::create_directories(ResultDir());
  WriteFile(ResultDir() + "Germany.txt", "kept\r\n");
  fs_->PretendLink(ResultDir() + "Germany.txt");
  UseList("a@de.example\nb@fr.example\nc@de.example\n");
  RunToEnd();
  const RunCounters counters = run_->Counters();
  EXPECT_EQ(counters.checked, 3u);
  EXPECT_EQ(counters.unwritten, 2u);
  EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"), "kept\r\n");
  EXPECT_EQ(ReadFile(ResultDir() + "France.txt"), "b@fr.example\r\n");
  EXPECT_EQ(view_.Messages(),
            std::vector<std::string>{
                "2 records could not be written to the result directory!\n"
                "Result directory: " +
                ResultDir() +
                "\nFirst error: \"Germany.txt\" is a symbolic link: Velmora "
                "writes no file through a link"});
}

// Sorting afresh beside a damaged journal: the journal stays as it is,
// unrepaired, and the new run keeps a journal of its own beside it.
TEST_F(SortRunHostileFilesTest, ADamagedJournalIsLeftAsItIsWhenSortingAfresh) {
  run_->SetFileSystem(fs_.get());
  std::filesystem::create_directories(ResultDir());
  const std::string list = UseList("a@de.example\nb@fr.example\n");
  WriteFile(app_.dir() + "x", "victim\r\nhalf");
  WriteJournal(list, [](JournalState* state) {
    state->files[0].name = std::string("..") + platform::kPathSeparator + "x";
  });
  const std::string damagedState = ReadFile(StatePath());
  run_->SetDamagedJournals(false, " Sort afresh.");
  ASSERT_FALSE(run_->Start(1, std::nullopt));
  EXPECT_EQ(view_.Messages().back(),
            "The run's journal \"" + StatePath() +
                "\" is damaged (a file name that is not a plain name of the "
                "result directory): nothing was changed. Sort afresh.");
  run_->SetDamagedJournals(true, "");
  RunToEnd();
  EXPECT_EQ(ReadFile(StatePath()), damagedState);
  EXPECT_EQ(ReadFile(app_.dir() + "x"), "victim\r\nhalf");
  EXPECT_EQ(ReadFile(ResultDir() + "Germany.txt"), "a@de.example\r\n");
  EXPECT_FALSE(
      ReadFile(JournalDir() + platform::kPathSeparator + "run-2.run").empty());
}

}  // namespace
}  // namespace velmora
