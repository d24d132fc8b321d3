// The owner of a run's output on real files, through a FaultyFileSystem:
// what another program does to an output file between two of the run's
// records or after its last one (removes, cuts, replaces, appends to it),
// files kept open within their bound and let go of for a pause, and the
// faults the owner meets itself (a sharing violation at an open, a write
// that cannot be cut back, a journal that cannot be written).

#include "output/run_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "output/journal_files.h"
#include "output/missing_records.h"
#include "platform/faulty_file_system.h"
#include "test_support.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::WriteFile;

const std::string kOld = "old\r\n";  // a previous run's record
const std::string kRecords = "one\r\ntwo\r\nthree\r\n";

enum class Meddling {
  kNone,
  kRemove,
  kCutToWhereTheRunBegan,
  kCutToNothing,
  kCutInsideTheSecondRecord,
  kCutAfterTheSecondRecord,
  kReplaceByASmallerFile,
  kAppendAForeignLine,
};

void Meddle(const std::string& path, Meddling how) {
  switch (how) {
    case Meddling::kNone:
      break;
    case Meddling::kRemove:
      ASSERT_TRUE(std::filesystem::remove(path));
      break;
    case Meddling::kCutToWhereTheRunBegan:
      std::filesystem::resize_file(path, 5);
      break;
    case Meddling::kCutToNothing:
      std::filesystem::resize_file(path, 0);
      break;
    case Meddling::kCutInsideTheSecondRecord:
      std::filesystem::resize_file(path, 5 + 5 + 2);  // old, one, "tw"
      break;
    case Meddling::kCutAfterTheSecondRecord:
      std::filesystem::resize_file(path, 5 + 5 + 5);
      break;
    case Meddling::kReplaceByASmallerFile: {
      const std::string other = path + ".new";
      WriteFile(other, "x\r\n");
      std::filesystem::rename(other, path);
      break;
    }
    case Meddling::kAppendAForeignLine:
      WriteFile(path, ReadFile(path) + "foreign\r\n");
      break;
  }
}

struct Case {
  const char* what;
  Meddling meddling;
  uint64_t lost;
  // The file after the meddling and the owner's repair, before any new
  // record.
  std::string left;
};

const Case kCases[] = {
    {"untouched", Meddling::kNone, 0, kOld + kRecords},
    {"removed", Meddling::kRemove, 3, ""},
    {"cut to where the run began", Meddling::kCutToWhereTheRunBegan, 3, kOld},
    {"cut to nothing", Meddling::kCutToNothing, 3, ""},
    // The half of "two" is taken off so the next record is a line of its own.
    {"cut inside a record", Meddling::kCutInsideTheSecondRecord, 2,
     kOld + "one\r\n"},
    {"cut between records", Meddling::kCutAfterTheSecondRecord, 1,
     kOld + "one\r\ntwo\r\n"},
    {"replaced by a smaller file", Meddling::kReplaceByASmallerFile, 3,
     "x\r\n"},
    {"another program appended", Meddling::kAppendAForeignLine, 0,
     kOld + kRecords + "foreign\r\n"},
};

class RunOutputTest : public ::testing::Test {
 protected:
  // A new owner over the scratch folder; `journal`: it keeps one, for a
  // list in the folder. The files are compared with their paths before
  // every record.
  void Begin(bool journal = false) {
    output_ = std::make_unique<RunOutput>(&fs_, &rules_);
    OutputPlan plan;
    plan.resultDirectory = dir_.dir();
    plan.journal.checkpointEvery = std::chrono::milliseconds(0);
    if (journal) {
      WriteFile(dir_.dir() + "list.txt", std::string(1000, 'x') + "\n");
      plan.listPath = dir_.dir() + "list.txt";
      plan.listBytes = 1001;
    }
    ASSERT_TRUE(output_->Begin(plan, nullptr).ok());
  }

  // A new owner with a journal whose log is the shortest a run is given
  // and whose states come only when the log fills: records are gathered.
  void BeginGathering() {
    output_ = std::make_unique<RunOutput>(&fs_, &rules_);
    OutputPlan plan;
    plan.resultDirectory = dir_.dir();
    plan.journal.checkpointEvery = std::chrono::hours(1);
    plan.journal.logBytes = kMinLogBytes;
    WriteFile(dir_.dir() + "list.txt", std::string(100000, 'x') + "\n");
    plan.listPath = dir_.dir() + "list.txt";
    plan.listBytes = 100001;
    ASSERT_TRUE(output_->Begin(plan, nullptr).ok());
  }

  WriteOutcome::Kind Write(uint64_t line, const std::string& country,
                           const std::string& record) {
    return output_->Write(line, country, record, false).kind;
  }

  std::string Germany() const { return dir_.dir() + "Germany.txt"; }

  // What the newest journal's state says is missing from the files now.
  uint64_t MissingNow() {
    std::vector<std::string> statePaths;
    EXPECT_TRUE(JournalStatesIn(&fs_, dir_.dir(), &statePaths).ok());
    if (statePaths.empty()) return UINT64_MAX;
    DecodedJournal journal;
    EXPECT_TRUE(ReadJournal(&fs_, statePaths.back(), &journal).ok());
    return CountMissingRecords(&fs_, dir_.dir(), journal.state);
  }

  testing::TempDir dir_;
  ActiveRules rules_ = testing::MakeRules();
  testing::FaultyFileSystem fs_;
  std::unique_ptr<RunOutput> output_;
};

// Another program meddles with a file between two of the run's records:
// while the run keeps it open (not on Windows, which lets no other program
// change a file the run keeps open), or while a pause has closed it. The
// next record counts what went, once, and goes on a line of its own into
// whatever the path holds.
TEST_F(RunOutputTest, TheNextRecordCountsWhatAnotherProgramTookAway) {
  for (const bool paused : {false, true}) {
#ifdef _WIN32
    if (!paused) continue;
#endif
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (paused ? ", paused" : ", open"));
      WriteFile(Germany(), kOld);
      Begin(true);
      uint64_t line = 0;
      for (const char* record : {"one", "two", "three"}) {
        ASSERT_EQ(Write(line++, "Germany", record), WriteOutcome::kWritten);
      }
      EXPECT_EQ(ReadFile(Germany()), kOld + kRecords);
      if (paused) output_->Park();
      Meddle(Germany(), c.meddling);
      if (paused) output_->Unpark();
      ASSERT_EQ(Write(line++, "Germany", "four"), WriteOutcome::kWritten);
      EXPECT_EQ(output_->Tally().lost, c.lost);
      EXPECT_EQ(ReadFile(Germany()), c.left + "four\r\n");
      // Counted once: the file now holds what the run knows of.
      ASSERT_EQ(Write(line++, "Germany", "five"), WriteOutcome::kWritten);
      output_->Finish(false, 0);
      EXPECT_EQ(output_->Tally().lost, c.lost);
      EXPECT_EQ(output_->Tally().unwritten, 0u);
      // The journal knows where the run's records lie now and which it
      // lost: a later look finds none missing, none to count twice; with
      // the last record cut off after the run, that one.
      EXPECT_EQ(MissingNow(), 0u);
      std::filesystem::resize_file(
          Germany(), std::filesystem::file_size(Germany()) - 6);  // "five"
      // (Records are told by their line feeds: another program's line
      // among the run's is taken for one, so fewer are said lost, never
      // more.)
      EXPECT_EQ(MissingNow(),
                c.meddling == Meddling::kAppendAForeignLine ? 0u : 1u);
      output_.reset();
      std::filesystem::remove(Germany());
      std::filesystem::remove_all(JournalFolderOf(dir_.dir()));
    }
  }
}

// The same after the run's last record in the file: its end counts it.
TEST_F(RunOutputTest, TheEndOfTheRunCountsWhatAnotherProgramTookAway) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Germany(), kOld);
    Begin();
    uint64_t line = 0;
    for (const char* record : {"one", "two", "three"}) {
      ASSERT_EQ(Write(line++, "Germany", record), WriteOutcome::kWritten);
    }
    output_->Park();
    Meddle(Germany(), c.meddling);
    output_->Finish(false, 0);
    EXPECT_EQ(output_->Tally().lost, c.lost);
    EXPECT_EQ(ReadFile(Germany()), c.left);
    // A removed file is not brought back by the check.
    EXPECT_EQ(std::filesystem::exists(Germany()),
              c.meddling != Meddling::kRemove);
    output_.reset();
    std::filesystem::remove(Germany());
  }
}

// A file stays open from its first record to the end of the run, the least
// recently written closed when more are open than the bound; a pause
// closes them all, a record during it closes its file again after it, and
// the end closes everything. Every record is in its file, in order.
TEST_F(RunOutputTest, FilesStayOpenWithinTheirBoundAndCloseForAPause) {
  Begin();
  output_->SetMaxOpenFiles(2);
  const std::vector<std::string> countries = {"A", "B", "C", "D", "E"};
  std::vector<std::string> expected(countries.size());
  for (uint64_t line = 0; line < 50; ++line) {
    const size_t which = line % 3 == 0 ? 0 : line % countries.size();
    const std::string record = "r" + std::to_string(line);
    ASSERT_EQ(Write(line, countries[which], record), WriteOutcome::kWritten);
    expected[which] += record + "\r\n";
    EXPECT_LE(fs_.OpenFiles(dir_.dir()), 2);
    // The file just written to stays open for the next record.
    EXPECT_EQ(fs_.OpenFiles(dir_.dir() + countries[which] + ".txt"), 1);
  }
  output_->Park();
  EXPECT_EQ(fs_.OpenFiles(dir_.dir()), 0);
  ASSERT_EQ(Write(50, "A", "paused"), WriteOutcome::kWritten);
  expected[0] += "paused\r\n";
  EXPECT_EQ(fs_.OpenFiles(dir_.dir()), 0);
  output_->Unpark();
  ASSERT_EQ(Write(51, "A", "again"), WriteOutcome::kWritten);
  expected[0] += "again\r\n";
  EXPECT_EQ(fs_.OpenFiles(dir_.dir() + "A.txt"), 1);
  output_->Finish(false, 0);
  EXPECT_EQ(fs_.OpenFiles(dir_.dir()), 0);
  for (size_t i = 0; i < countries.size(); ++i) {
    EXPECT_EQ(ReadFile(dir_.dir() + countries[i] + ".txt"), expected[i])
        << countries[i];
  }
  EXPECT_EQ(output_->Tally().unwritten, 0u);
  EXPECT_EQ(output_->Tally().lost, 0u);
}

// Another program keeps the file for itself when the run opens it (a
// sharing violation on Windows): for a moment, and the record goes in after
// a short wait; or for good, and the record is not written, with the
// reason, while the other files go on.
TEST_F(RunOutputTest, ASharingViolationIsWaitedOutBriefly) {
  const std::errc busy = std::errc::resource_unavailable_try_again;
  struct Case {
    const char* what;
    int refusals;  // negative: every open
    WriteOutcome::Kind outcome;
  } const cases[] = {
      {"once", 1, WriteOutcome::kWritten},
      {"as often as the run tries", kSharedOpenRetries, WriteOutcome::kWritten},
      {"always", -1, WriteOutcome::kNotWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Germany());
    Begin();
    fs_.RefuseOpens(Germany(), busy, c.refusals);
    EXPECT_EQ(Write(0, "Germany", "one"), c.outcome);
    EXPECT_EQ(Write(1, "France", "two"), WriteOutcome::kWritten);
    fs_.RefuseOpens(Germany(), busy, 0);
    output_->Finish(false, 0);
    const OutputReport report = output_->Report();
    if (c.outcome == WriteOutcome::kWritten) {
      EXPECT_EQ(ReadFile(Germany()), "one\r\n");
      EXPECT_EQ(report.tally.unwritten, 0u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(Germany()));
      EXPECT_EQ(report.tally.unwritten, 1u);
      EXPECT_EQ(report.otherUnwritten, 1u);
      EXPECT_EQ(report.firstFailure, "cannot open \"Germany.txt\": " +
                                         std::make_error_code(busy).message());
    }
    EXPECT_EQ(ReadFile(dir_.dir() + "France.txt"), "two\r\n");
    output_.reset();
    std::filesystem::remove(dir_.dir() + "France.txt");
  }
}

// A write breaks off halfway and the half cannot be cut back: that file
// takes no more records in this run (each counted as not written), the
// others go on, and the next run moves the half aside before it writes to
// the file.
TEST_F(RunOutputTest, AHalfRecordThatCannotBeCutBackStopsItsFile) {
  Begin(true);
  ASSERT_EQ(Write(0, "Germany", "one"), WriteOutcome::kWritten);
  fs_.BreakAppends(Germany(), std::errc::io_error);
  fs_.RefuseCuts(Germany(), std::errc::io_error);
  const std::string cut = "abcdefgh";  // half of it and its CR LF: "abcde"
  EXPECT_EQ(Write(1, "Germany", cut), WriteOutcome::kNotWritten);
  EXPECT_EQ(ReadFile(Germany()), "one\r\nabcde");
  EXPECT_EQ(Write(2, "Germany", "three"), WriteOutcome::kNotWritten);
  EXPECT_EQ(ReadFile(Germany()), "one\r\nabcde");
  EXPECT_EQ(Write(3, "France", "four"), WriteOutcome::kWritten);
  output_->Finish(true, 0);
  const OutputReport report = output_->Report();
  EXPECT_EQ(report.tally.unwritten, 2u);
  EXPECT_EQ(report.otherUnwritten, 2u);
  EXPECT_EQ(report.firstFailure,
            "cannot write \"Germany.txt\": " +
                std::make_error_code(std::errc::io_error).message());
  EXPECT_FALSE(report.tally.journalFailed);
  output_.reset();

  testing::FaultyFileSystem healthy;
  RunOutput next(&healthy, &rules_);
  OutputPlan plan;
  plan.resultDirectory = dir_.dir();
  ASSERT_TRUE(next.Begin(plan, nullptr).ok());
  ASSERT_EQ(next.Write(0, "Germany", "five", false).kind,
            WriteOutcome::kWritten);
  next.Finish(false, 0);
  EXPECT_EQ(ReadFile(Germany()), "one\r\nfive\r\n");
  EXPECT_EQ(ReadFile(Germany() + ".fragment"), "abcde");
}

// The journal cannot be written mid-run (its folder refuses changes from
// some point on, so the next state cannot be written): the record in hand
// and every later one are not written, each told the run must stop, and
// the reason is kept once; nothing more is journaled.
TEST_F(RunOutputTest, AJournalThatCannotBeWrittenStopsEveryRecord) {
  Begin(true);
  ASSERT_EQ(Write(0, "Germany", "one"), WriteOutcome::kWritten);
  fs_.Refuse(JournalFolderOf(dir_.dir()), std::errc::permission_denied);
  for (uint64_t line = 1; line < 4; ++line) {
    EXPECT_EQ(Write(line, line % 2 ? "France" : "Germany", "r"),
              WriteOutcome::kStopRun);
  }
  EXPECT_EQ(output_->Skip(4).kind, WriteOutcome::kStopRun);
  fs_.StopRefusing();
  output_->Finish(true, 0);
  const OutputTally tally = output_->Tally();
  EXPECT_TRUE(tally.journalFailed);
  EXPECT_EQ(tally.journalFailure,
            "refused: " +
                std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(tally.unwritten, 3u);
  EXPECT_FALSE(tally.diskFull);
  EXPECT_EQ(ReadFile(Germany()), "one\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.dir() + "France.txt"));
  EXPECT_EQ(output_->Report().otherUnwritten, 0u);
}

// Half a record at a file's end goes to the first free name beside it, of
// a bounded number: a folder that holds them all ends the search with a
// failure (the record is not written), never a search without end.
TEST_F(RunOutputTest, AHalfRecordIsSetAsideUnderTheFirstOfBoundedNames) {
  WriteFile(Germany(), kOld + "hal");
  WriteFile(Germany() + ".fragment", "");
  for (int n = 2; n <= 999; ++n) {
    WriteFile(Germany() + ".fragment-" + std::to_string(n), "");
  }
  Begin();
  EXPECT_EQ(Write(0, "Germany", "de"), WriteOutcome::kNotWritten);
  output_->Finish(false, 0);
  EXPECT_EQ(output_->Report().firstFailure,
            "cannot write \"Germany.txt\": " +
                std::make_error_code(std::errc::file_exists).message());
  EXPECT_EQ(ReadFile(Germany()), kOld + "hal");

  std::filesystem::remove(Germany() + ".fragment-500");
  Begin();
  EXPECT_EQ(Write(0, "Germany", "de"), WriteOutcome::kWritten);
  output_->Finish(false, 0);
  EXPECT_EQ(ReadFile(Germany()), kOld + "de\r\n");
  EXPECT_EQ(ReadFile(Germany() + ".fragment-500"), "hal");
}

// Another program cuts a file below what the journal's last state vouches
// for, between two checkpoints: the run writes a state before its next
// intents, so that the log never says a record goes where the state
// vouches for others (a log that does is damaged), and a killed run's
// journal stays readable.
TEST_F(RunOutputTest, AFileCutBelowWhatTheJournalVouchesForGetsAStateFirst) {
  WriteFile(Germany(), kOld);
  BeginGathering();
  // Enough records for the log to fill and a state to be written.
  const uint64_t records = 2 * kMinLogBytes / (kLogEntryHeaderBytes + kIntentBytes);
  uint64_t line = 0;
  for (; line < records; ++line) {
    ASSERT_EQ(Write(line, "Germany", "r"), WriteOutcome::kWritten);
  }
  output_->Park();
  std::filesystem::resize_file(Germany(), kOld.size());
  output_->Unpark();
  ASSERT_EQ(Write(line++, "Germany", "after"), WriteOutcome::kWritten);
  output_->Park();
  std::vector<std::string> statePaths;
  ASSERT_TRUE(JournalStatesIn(&fs_, dir_.dir(), &statePaths).ok());
  ASSERT_EQ(statePaths.size(), 1u);
  DecodedJournal journal;
  const Status read = ReadJournal(&fs_, statePaths[0], &journal);
  EXPECT_TRUE(read.ok()) << read.Describe();
  EXPECT_EQ(ReadFile(Germany()), kOld + "after\r\n");
  EXPECT_EQ(output_->Tally().lost, records);
  output_->Finish(false, 0);
}

// Between checkpoints a file's records are gathered and go in together, in
// the order taken: when the file has gathered kGatherFileBytes, when all
// files together hold as many records as the journal's log has room for
// (the fullest first, until half that is left), at a pause and at the end.
// The journal counts a record only once it is in its file.
TEST_F(RunOutputTest, RecordsAreGatheredAndWrittenTogether) {
  BeginGathering();
  const uint64_t most = RunJournal::IntentRoom(kMinLogBytes);
  ASSERT_GT(most, 10u);
  const std::string france = dir_.dir() + "France.txt";

  uint64_t line = 0;
  std::string de, fr;
  const auto write = [&](const std::string& country, const std::string& r) {
    ASSERT_EQ(Write(line++, country, r), WriteOutcome::kWritten);
    (country == "Germany" ? de : fr) += r + "\r\n";
  };
  write("Germany", "one");
  write("France", "un");
  EXPECT_EQ(ReadFile(Germany()), "");
  EXPECT_EQ(ReadFile(france), "");

  // A file that has gathered enough goes in at once, the others wait.
  write("Germany", std::string(kGatherFileBytes, 'g'));
  EXPECT_EQ(ReadFile(Germany()), de);
  EXPECT_EQ(ReadFile(france), "");

  // As many records as the log holds: the fullest file goes in first, until
  // half of them are left gathered.
  while (line < most + 2) write(line % 3 == 0 ? "Germany" : "France", "r");
  EXPECT_EQ(ReadFile(france), fr);
  EXPECT_LT(ReadFile(Germany()).size(), de.size());

  // A pause writes what every file has gathered; a record during it goes in
  // at once.
  output_->Park();
  EXPECT_EQ(ReadFile(Germany()), de);
  EXPECT_EQ(ReadFile(france), fr);
  write("France", "pause");
  EXPECT_EQ(ReadFile(france), fr);
  output_->Unpark();
  write("Germany", "last");
  EXPECT_NE(ReadFile(Germany()), de);
  output_->Finish(false, 0);
  EXPECT_EQ(ReadFile(Germany()), de);
  EXPECT_EQ(ReadFile(france), fr);
  EXPECT_EQ(output_->Tally().unwritten, 0u);

  std::vector<std::string> statePaths;
  ASSERT_TRUE(JournalStatesIn(&fs_, dir_.dir(), &statePaths).ok());
  ASSERT_EQ(statePaths.size(), 1u);
  DecodedJournal journal;
  ASSERT_TRUE(ReadJournal(&fs_, statePaths[0], &journal).ok());
  EXPECT_EQ(journal.state.written, line);
}

}  // namespace
}  // namespace velmora
