// A run whose disk fails under it, through a FaultyFileSystem: output that
// turns read-only or immutable mid-run, a disk that fills up, a list that
// cannot be read past a bad byte. No root and no
// mounts (tests/cli/sort_output_faults_test.cc and sort_input_faults_-
// test.cc make the same faults with the kernel, as root). Whatever fails,
// every line is counted once, every record is either in its file whole or
// reported as not written, and the run says what went wrong.

#include <gtest/gtest.h>

#include <filesystem>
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

// The number in "<N> record(s) could not be written..." among `messages`,
// or -1.
int64_t Unwritten(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    const size_t space = message.find(' ');
    if (message.find("could not be written to the result directory!") !=
        std::string::npos) {
      return std::stoll(message.substr(0, space));
    }
  }
  return -1;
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

// Mid-run, the German file becomes immutable, or the whole result folder
// turns read-only. The lines go on being counted; the records that could
// not be written are reported, with the first failure, and those written
// are whole.
TEST_F(SortRunFaultsTest, OutputThatRefusesChangesMidRun) {
  struct Case {
    const char* what;
    std::string refused;  // within the result directory
    std::errc reason;
  } const cases[] = {
      {"an immutable file", "Germany.txt", std::errc::operation_not_permitted},
      {"a read-only file system", "", std::errc::read_only_file_system},
  };
  const std::vector<std::string> lines = MakeLines(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs_.StopRefusing();
    std::filesystem::remove_all(ResultDir());
    UseList(Joined(lines));
    view_.ClearCalls();
    resolver_->Hold();
    const int entered = resolver_->Entered();
    ASSERT_TRUE(run_->Start(2, std::nullopt));
    resolver_->Release(40);
    // Both workers back at the resolver with their 41st and 42nd lines: the
    // first 40 are written. (Reading the files meanwhile would race with
    // the run's appends, which on Windows share a file with no one.)
    ASSERT_TRUE(WaitFor([&] { return resolver_->Entered() == entered + 42; }));
    ASSERT_EQ(Records("Germany.txt").size() + Records("France.txt").size(), 40u);
    fs_.Refuse(ResultDir() + c.refused, c.reason);
    resolver_->ReleaseAll();
    Finish();

    const RunCounters counters = run_->Counters();
    EXPECT_EQ(counters.checked, lines.size());
    const size_t de = Records("Germany.txt").size();
    const size_t fr = Records("France.txt").size();
    EXPECT_EQ(counters.unwritten + de + fr, lines.size());
    EXPECT_GT(counters.unwritten, 0u);
    EXPECT_EQ(Unwritten(view_.Messages()),
              static_cast<int64_t>(counters.unwritten));
    // The first failure, named: opening a file, for the system's reason.
    const std::string reason = std::make_error_code(c.reason).message();
    bool named = false;
    for (const std::string& message : view_.Messages()) {
      const size_t at = message.find("\nFirst error: cannot open \"");
      named = named || (at != std::string::npos &&
                        message.size() >= reason.size() &&
                        message.compare(message.size() - reason.size(),
                                        reason.size(), reason) == 0);
    }
    EXPECT_TRUE(named) << ::testing::PrintToString(view_.Messages());
    // Only the German file refused: every French line is in its file.
    if (!c.refused.empty()) {
      EXPECT_EQ(fr, lines.size() / 2);
    }
    ExpectWholeDistinctLines(lines);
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
