// A run whose disk fails under it, through a FaultyFileSystem: output that
// turns read-only or immutable mid-run, a disk that fills up, a list that
// cannot be read past a bad byte. No root and no
// mounts (tests/cli/sort_output_faults_test.cc and sort_input_faults_-
// test.cc make the same faults with the kernel, as root). Whatever fails,
// every line is counted once, every record is either in its file whole or
// reported as not written, and the run says what went wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/faulty_file_system.h"
#include "run_fixture.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::SplitRecords;
using testing::WaitFor;

constexpr char kReadFailed[] =
    "Reading the mail list failed; only the lines read before the error "
    "were sorted!";

// `count` lines, alternately German and French, each different, `padding`
// bytes longer than its address (a second field).
std::vector<std::string> MakeLines(int count, size_t padding = 0) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = "user" + std::to_string(i) +
                       (i % 2 == 0 ? "@de.example" : "@fr.example");
    if (padding > 0) line += "," + std::string(padding, 'p');
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class SortRunFaultsTest : public testing::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    Build();
    run_->SetFileSystem(&fs_);
  }
  // The run's threads use the file system: end them first.
  void TearDown() override { run_.reset(); }

  // The records of one output file; `*whole` says whether it ends on a
  // whole record.
  std::vector<std::string> Records(const std::string& name,
                                   bool* whole = nullptr) {
    const std::string text = ReadFile(ResultDir() + name);
    if (whole != nullptr) {
      *whole = text.empty() || (text.size() >= 2 &&
                                text.compare(text.size() - 2, 2, "\r\n") == 0);
    }
    return SplitRecords(text);
  }

  // Every record is one of `lines`, none twice; and every file ends on a
  // whole record.
  void ExpectWholeDistinctLines(const std::vector<std::string>& lines) {
    const std::set<std::string> known(lines.begin(), lines.end());
    std::set<std::string> seen;
    for (const char* name : {"Germany.txt", "France.txt"}) {
      bool whole = false;
      for (const std::string& record : Records(name, &whole)) {
        EXPECT_EQ(known.count(record), 1u) << "not a line: " << record;
        EXPECT_TRUE(seen.insert(record).second) << "twice: " << record;
      }
      EXPECT_TRUE(whole) << name << " ends in half a record";
    }
  }

  testing::FaultyFileSystem fs_;
};

// What a run makes of the output faults it meets: each case's files,
// counts and messages, from one run of 40 lines (alternately German and
// French) whose fault comes at its start or after its first 10 records.
// A file the run cannot write to is reported and the run goes on; a
// journal it cannot write stops it, once, saying so; a file another
// program takes away is counted as lost, and the records after go into
// whatever is at its path.
TEST_F(SortRunFaultsTest, OutputFaults) {
  const std::vector<std::string> lines = MakeLines(40);
  const std::string dir = ResultDir();
  const std::string germany = dir + "Germany.txt";
  const std::string journal = dir + ".velmora" + platform::kPathSeparator;
  const auto reason = [](std::errc code) {
    return std::make_error_code(code).message();
  };
  // In list order: two workers may write neighbouring lines either way.
  const auto inListOrder = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  // The German (0) or French (1) lines, but those in `but`, in list order.
  const auto of = [&](int parity, const std::vector<std::string>& but = {}) {
    std::vector<std::string> records;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i % 2 == static_cast<size_t>(parity) &&
          std::find(but.begin(), but.end(), lines[i]) == but.end()) {
        records.push_back(lines[i]);
      }
    }
    return records;
  };
  const auto unwrittenText = [&](uint64_t count, const std::string& first) {
    return std::to_string(count) + (count == 1 ? " record" : " records") +
           " could not be written to the result directory!\nResult "
           "directory: " +
           dir + "\nFirst error: " + first;
  };
  const auto journalText = [&](const std::string& why, uint64_t written) {
    return "The run's journal in " + dir + " could not be written (" + why +
           "): the run stopped after " + std::to_string(written) +
           " lines. Resume it once the journal can be written.";
  };
#ifndef _WIN32
  const auto lostText = [](uint64_t count) {
    return std::to_string(count) +
           " records written to the result directory were lost: another "
           "program removed or cut short an output file!";
  };
#endif
  struct Outcome {
    // The files' records when the fault came, after the first 10, and at
    // the end, in list order.
    std::vector<std::string> deBefore, frBefore;
    RunCounters counters;
    std::vector<std::string> de, fr, messages;
    std::string deText;
  };
  using Fault = std::function<void(testing::FaultyFileSystem*)>;
  const std::errc busy = std::errc::resource_unavailable_try_again;
  const std::string refused = "refused: ";
  JournalOptions everyRecord;
  everyRecord.checkpointEvery = std::chrono::milliseconds(0);
  JournalOptions smallLog;
  smallLog.checkpointEvery = std::chrono::hours(1);
  smallLog.logBytes = 1024;
  struct Case {
    const char* what;
    JournalOptions options;
    Fault atStart, afterTen;
    std::function<void(const Outcome&)> expect;
  };
  const Case cases[] = {
      {"another program keeps Germany.txt for itself for a moment",
       everyRecord,
       [&](testing::FaultyFileSystem* fs) { fs->RefuseOpens(germany, busy, 1); },
       nullptr,
       [&](const Outcome& o) {
         EXPECT_EQ(o.de, of(0));
         EXPECT_EQ(o.fr, of(1));
         EXPECT_EQ(o.counters.unwritten, 0u);
         EXPECT_EQ(o.messages, std::vector<std::string>());
       }},
      {"another program keeps Germany.txt for itself all along", everyRecord,
       [&](testing::FaultyFileSystem* fs) {
         fs->RefuseOpens(germany, busy, -1);
       },
       nullptr,
       [&](const Outcome& o) {
         EXPECT_EQ(o.de, std::vector<std::string>());
         EXPECT_EQ(o.fr, of(1));
         EXPECT_EQ(o.counters.unwritten, 20u);
         EXPECT_EQ(o.messages,
                   std::vector<std::string>{unwrittenText(
                       20, "cannot open \"Germany.txt\": " + reason(busy))});
       }},
      {"a write to Germany.txt breaks off and cannot be cut back",
       everyRecord, nullptr,
       [&](testing::FaultyFileSystem* fs) {
         fs->BreakAppends(germany, std::errc::io_error);
         fs->RefuseCuts(germany, std::errc::io_error);
       },
       [&](const Outcome& o) {
         // Half of the next German record stays for the next run to move
         // aside; no record goes after it.
         std::vector<std::string> whole =
             testing::SplitRecords(o.deText.substr(0, o.deText.rfind('\n') + 1));
         std::sort(whole.begin(), whole.end(), inListOrder);
         const std::string half = o.deText.substr(o.deText.rfind('\n') + 1);
         EXPECT_EQ(whole, o.deBefore);
         bool halfOfALine = false;
         for (const std::string& line : of(0, o.deBefore)) {
           halfOfALine |= half == line.substr(0, (line.size() + 2) / 2);
         }
         EXPECT_TRUE(halfOfALine) << half;
         EXPECT_EQ(o.fr, of(1));
         const uint64_t after = 20 - o.deBefore.size();
         EXPECT_EQ(o.counters.unwritten, after);
         EXPECT_EQ(o.messages,
                   std::vector<std::string>{unwrittenText(
                       after, "cannot write \"Germany.txt\": " +
                                  reason(std::errc::io_error))});
       }},
      {"Germany.txt turns immutable", everyRecord, nullptr,
       [&](testing::FaultyFileSystem* fs) {
         fs->Refuse(germany, std::errc::operation_not_permitted);
       },
       [&](const Outcome& o) {
         EXPECT_EQ(o.de, o.deBefore);
         EXPECT_EQ(o.fr, of(1));
         const uint64_t after = 20 - o.deBefore.size();
         EXPECT_EQ(o.counters.unwritten, after);
         EXPECT_FALSE(o.counters.journalFailed);
         EXPECT_EQ(o.messages,
                   std::vector<std::string>{unwrittenText(
                       after, "cannot write \"Germany.txt\": " +
                                  reason(std::errc::operation_not_permitted))});
       }},
      {"the journal's folder refuses changes", everyRecord, nullptr,
       [&](testing::FaultyFileSystem* fs) {
         fs->Refuse(journal, std::errc::permission_denied);
       },
       [&](const Outcome& o) {
         const std::string why = refused + reason(std::errc::permission_denied);
         EXPECT_EQ(o.de, o.deBefore);
         EXPECT_EQ(o.fr, o.frBefore);
         EXPECT_EQ(o.counters.checked - o.counters.unwritten, 10u);
         EXPECT_TRUE(o.counters.journalFailed);
         EXPECT_EQ(o.counters.journalFailure, why);
         EXPECT_EQ(o.messages, std::vector<std::string>{journalText(why, 10)});
       }},
      {"the log fills up and its checkpoint fails", smallLog, nullptr,
       [&](testing::FaultyFileSystem* fs) {
         fs->Refuse(journal, std::errc::permission_denied);
       },
       [&](const Outcome& o) {
         const std::string why = refused + reason(std::errc::permission_denied);
         const uint64_t written = o.counters.checked - o.counters.unwritten;
         EXPECT_GE(written, 10u);
         EXPECT_LT(written, 40u);
         EXPECT_EQ(o.de.size() + o.fr.size(), written);
         EXPECT_TRUE(o.counters.journalFailed);
         EXPECT_EQ(o.messages,
                   std::vector<std::string>{journalText(why, written)});
       }},
      {"the result directory turns read-only", JournalOptions(), nullptr,
       [&](testing::FaultyFileSystem* fs) {
         fs->Refuse(dir, std::errc::read_only_file_system);
       },
       [&](const Outcome& o) {
         // Between two checkpoints the records are gathered, not yet
         // written: the first write after the fault fails, its first line
         // cannot be journaled as failed either, and the run stops there,
         // every record of it not written (a resume sorts them all).
         const std::string rofs = reason(std::errc::read_only_file_system);
         EXPECT_EQ(o.deBefore.size() + o.frBefore.size(), 0u);
         EXPECT_EQ(o.de, o.deBefore);
         EXPECT_EQ(o.fr, o.frBefore);
         EXPECT_EQ(o.counters.unwritten, o.counters.checked);
         ASSERT_EQ(o.messages.size(), 2u);
         const std::string first = o.messages[0].substr(
             o.messages[0].find("First error: ") + 13);
         EXPECT_TRUE(first == "cannot write \"Germany.txt\": " + rofs ||
                     first == "cannot write \"France.txt\": " + rofs)
             << first;
         // Those of the file written first (20 of either country) could
         // not be written; the others were not tried, the journal broken.
         EXPECT_EQ(o.messages[0], unwrittenText(20, first));
         EXPECT_EQ(o.messages[1], journalText(refused + rofs, 0));
       }},
#ifndef _WIN32
      // (Windows lets no other program remove or replace a file the run
      // keeps open: tests/output/run_output_test.cc does it during a
      // pause.)
      {"Germany.txt is removed", everyRecord, nullptr,
       [&](testing::FaultyFileSystem*) {
         ASSERT_EQ(std::remove(germany.c_str()), 0);
       },
       [&](const Outcome& o) {
         EXPECT_EQ(o.de, of(0, o.deBefore));
         EXPECT_EQ(o.fr, of(1));
         EXPECT_EQ(o.counters.lost, o.deBefore.size());
         EXPECT_EQ(o.counters.unwritten, 0u);
         EXPECT_EQ(o.messages,
                   std::vector<std::string>{lostText(o.deBefore.size())});
       }},
      {"Germany.txt is replaced", everyRecord, nullptr,
       [&](testing::FaultyFileSystem*) {
         testing::WriteFile(germany + ".new", "x\r\n");
         std::filesystem::rename(germany + ".new", germany);
       },
       [&](const Outcome& o) {
         std::vector<std::string> de{"x"};
         for (const std::string& record : of(0, o.deBefore)) {
           de.push_back(record);
         }
         EXPECT_EQ(o.de, de);
         EXPECT_EQ(o.counters.lost, o.deBefore.size());
         EXPECT_EQ(o.messages,
                   std::vector<std::string>{lostText(o.deBefore.size())});
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FaultyFileSystem fs;
    Build();
    run_->SetFileSystem(&fs);
    run_->SetJournalOptions(c.options);
    view_.ClearCalls();
    std::filesystem::remove_all(dir);
    UseList(Joined(lines));
    if (c.atStart) c.atStart(&fs);
    resolver_->Hold();
    ASSERT_TRUE(run_->Start(2, std::nullopt));
    resolver_->Release(10);
    // Both workers back at the resolver: 10 lines are written.
    ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == 12; }));
    Outcome outcome;
    outcome.deBefore = Records("Germany.txt");
    outcome.frBefore = Records("France.txt");
    const RunCounters before = run_->Counters();
    std::sort(outcome.deBefore.begin(), outcome.deBefore.end(), inListOrder);
    std::sort(outcome.frBefore.begin(), outcome.frBefore.end(), inListOrder);
    if (c.afterTen) c.afterTen(&fs);
    resolver_->ReleaseAll();
    Finish();
    EXPECT_EQ(before.checked, 10u);
    // With a checkpoint after every record, each is in its file as soon
    // as it is taken.
    if (c.options.checkpointEvery.count() <= 0) {
      EXPECT_EQ(outcome.deBefore.size() + outcome.frBefore.size(),
                before.checked - before.unwritten);
    }
    fs.StopRefusing();
    outcome.counters = run_->Counters();
    outcome.deText = ReadFile(germany);
    outcome.de = Records("Germany.txt");
    outcome.fr = Records("France.txt");
    std::sort(outcome.de.begin(), outcome.de.end(), inListOrder);
    std::sort(outcome.fr.begin(), outcome.fr.end(), inListOrder);
    outcome.messages = view_.Messages();
    c.expect(outcome);
    run_.reset();
  }
}

// The disk fills up mid-run: the run stops as Stop does, a record that
// only partly fit is taken back, every file ends on a whole record, and
// the run says how many lines it wrote (sort_run_resume_test.cc resumes
// it).
TEST_F(SortRunFaultsTest, ADiskThatFillsUp) {
  const std::vector<std::string> lines = MakeLines(300, 700);
  const std::string list = Joined(lines);
  UseList(list);
  // Room for the run's journal (a log of half the list) and a third of
  // the records.
  fs_.FillAfter(list.size() / 2 + list.size() / 3);
  RunToEnd(4);
  const RunCounters counters = run_->Counters();
  EXPECT_TRUE(counters.diskFull);
  const size_t written =
      Records("Germany.txt").size() + Records("France.txt").size();
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, lines.size() / 2);
  EXPECT_EQ(counters.checked - counters.unwritten, written);
  EXPECT_EQ(view_.Messages(),
            std::vector<std::string>{
                "The disk is full: the run stopped after " +
                std::to_string(written) +
                " lines. Free some space and resume it."});
  ExpectWholeDistinctLines(lines);
}

// Reading the list fails at a bad byte in its middle: the lines before it
// are sorted, the line it lies in is not, and the run says so.
TEST_F(SortRunFaultsTest, AListThatCannotBeReadPastABadByte) {
  const std::vector<std::string> lines = MakeLines(1000);
  const std::string text = Joined(lines);
  const std::string list = UseList(text);
  // Three bytes into line 600.
  size_t bad = 0;
  for (size_t i = 0; i < 600; ++i) bad += lines[i].size() + 1;
  fs_.FailReadsAt(list, bad + 3);
  RunToEnd(2);
  const RunCounters counters = run_->Counters();
  EXPECT_TRUE(counters.readFailed);
  EXPECT_EQ(counters.checked, 600u);
  // A list whose end cannot be read cannot be told from another either:
  // the run keeps no journal, and says what that means.
  EXPECT_EQ(view_.Messages(),
            (std::vector<std::string>{
                kReadFailed,
                "The run's journal could not be kept in " + ResultDir() +
                    " (cannot read: Input/output error): had the run been "
                    "interrupted, it could not be resumed."}));
  std::vector<std::string> sorted = Records("Germany.txt");
  const std::vector<std::string> fr = Records("France.txt");
  sorted.insert(sorted.end(), fr.begin(), fr.end());
  EXPECT_EQ(std::set<std::string>(sorted.begin(), sorted.end()),
            std::set<std::string>(lines.begin(), lines.begin() + 600));
}

}  // namespace
}  // namespace velmora
