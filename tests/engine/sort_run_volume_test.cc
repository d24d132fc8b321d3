// Long lists and failing output: the queue's bounds, no line lost or
// written twice, a huge line, and records or reads that fail.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>  // symlink
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/mail_list.h"
#include "platform/file_system.h"
#include "run_fixture.h"
#include "sort_run_peer.h"

namespace velmora {
namespace {

using testing::ListFiles;
using testing::ReadFile;
using testing::SplitRecords;

// Line i of the long list: every 1000th is white space, the others are
// addresses spread over five domains (one the resolver does not know).
bool IsBlankLine(size_t i) { return i % 1000 == 999; }
std::string LongListLine(size_t i) {
  if (IsBlankLine(i)) return " \t ";
  return "u" + std::to_string(i) + "@d" + std::to_string(i % 5) + ".example";
}

// Checks every line the reader queues against the list, in order, and
// keeps the queue's size at the start and end of every fill.
class OrderProbe : public QueueProbe {
 public:
  void OnQueued(const std::string& line) override {
    while (IsBlankLine(next_)) ++next_;
    if (line != LongListLine(next_)) ++mismatches_;
    ++next_;
    ++queued_;
  }
  void OnFill(const Fill& fill) override { fills_.push_back(fill); }

  size_t mismatches_ = 0;
  size_t queued_ = 0;
  size_t next_ = 0;
  std::vector<Fill> fills_;
};

class SortRunVolumeTest : public testing::RunFixture {};

TEST_F(SortRunVolumeTest, TheQueueStaysWithinItsBoundsOnAListOfOverAMillion) {
  constexpr size_t kLines = 1100000;
  std::string contents;
  contents.reserve(kLines * 20);
  size_t nonEmpty = 0;
  for (size_t i = 0; i < kLines; ++i) {
    contents += LongListLine(i);
    contents += i % 2 ? "\r\n" : "\n";
    if (!IsBlankLine(i)) ++nonEmpty;
  }
  // Records cannot be written (no parent for the result directory), which
  // keeps this about the queue and quick.
  rules_ = testing::MakeRules({}, "Missing\\Result");
  Build({{"d0.example", "Germany"},
         {"d1.example", "France"},
         {"d2.example", "Italy"},
         {"d3.example", "Spain"}});
  resolver_->SetRecording(false);
  view_.SetRecording(false);
  OrderProbe probe;
  testing::SortRunPeer::SetQueueProbe(run_.get(), &probe);
  UseList(contents);
  std::string().swap(contents);
  RunToEnd(4);

  EXPECT_EQ(probe.mismatches_, 0u);
  EXPECT_EQ(probe.queued_, nonEmpty);
  ASSERT_GE(probe.fills_.size(), 2u);
  size_t largest = 0;
  for (size_t i = 0; i < probe.fills_.size(); ++i) {
    SCOPED_TRACE("fill " + std::to_string(i));
    EXPECT_LE(probe.fills_[i].after, kQueueCapacity);
    if (i > 0) {
      EXPECT_LE(probe.fills_[i].before, kQueueRefillMark);
    }
    largest = std::max(largest, probe.fills_[i].after);
  }
  EXPECT_EQ(largest, kQueueCapacity);

  const RunCounters counters = run_->Counters();
  EXPECT_EQ(counters.loaded, nonEmpty);
  EXPECT_EQ(counters.checked, nonEmpty);
  EXPECT_EQ(counters.queued, 0u);
  EXPECT_EQ(counters.unwritten, nonEmpty);
  uint64_t total = 0;
  for (const CountryStats& row : run_->Rows()) total += row.count;
  EXPECT_EQ(total, nonEmpty);
}

// A list of long lines fills the queue up to its bound in bytes, not in
// lines, and the reader waits until the queue is down to the byte refill
// mark: memory stays flat whatever the lines' length.
TEST_F(SortRunVolumeTest, TheQueueIsBoundedInBytesAsWellAsInLines) {
  constexpr size_t kLines = 3000;
  const auto lineOf = [](size_t i) {
    const std::string tail = "@d" + std::to_string(i % 4) + ".example";
    std::string line = "u" + std::to_string(i);
    line.resize(900 + i % 200 - tail.size(), 'x');
    return line + tail;
  };
  std::string contents;
  for (size_t i = 0; i < kLines; ++i) contents += lineOf(i) + "\r\n";
  rules_ = testing::MakeRules({}, "Missing\\Result");
  Build({{"d0.example", "Germany"}, {"d1.example", "France"}});
  resolver_->SetRecording(false);
  view_.SetRecording(false);
  QueueBounds bounds;
  bounds.bytes = 256 << 10;
  bounds.byteRefillMark = 128 << 10;
  testing::SortRunPeer::SetQueueBounds(run_.get(), bounds);
  struct FillProbe : QueueProbe {
    void OnQueued(const std::string& line) override { lines.push_back(line); }
    void OnFill(const Fill& fill) override { fills.push_back(fill); }
    std::vector<std::string> lines;
    std::vector<Fill> fills;
  } probe;
  testing::SortRunPeer::SetQueueProbe(run_.get(), &probe);
  UseList(contents);
  RunToEnd(2);

  ASSERT_EQ(probe.lines.size(), kLines);
  for (size_t i = 0; i < kLines; ++i) {
    ASSERT_EQ(probe.lines[i], lineOf(i)) << i;
  }
  // A line of at most 1,100 bytes takes at most this in the queue (twice
  // its length when the reader gathered it in two pieces).
  const uint64_t mostPerLine = AddressQueue::BytesOf(std::string(2200, 'x'));
  ASSERT_GE(probe.fills.size(), 5u);
  uint64_t largest = 0;
  for (size_t i = 0; i < probe.fills.size(); ++i) {
    SCOPED_TRACE("fill " + std::to_string(i));
    const QueueProbe::Fill& fill = probe.fills[i];
    EXPECT_LT(fill.after, kLines / 4);
    EXPECT_LT(fill.bytesAfter, bounds.bytes + mostPerLine);
    if (i > 0) {
      EXPECT_LE(fill.bytesBefore, bounds.byteRefillMark);
    }
    largest = std::max(largest, fill.bytesAfter);
  }
  EXPECT_GE(largest, bounds.bytes);
  EXPECT_EQ(run_->Counters().checked, kLines);
}

// The bytes read follow the lines queued, so a front end can tell how much
// of the list is done while the reader runs ahead of the workers.
TEST_F(SortRunVolumeTest, TheBytesReadFollowTheLinesQueued) {
  constexpr size_t kLines = 1100000;
  constexpr size_t kLineBytes = 20;  // "u0000000@de.example\n"
  std::string contents;
  contents.reserve(kLines * kLineBytes);
  for (size_t i = 0; i < kLines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "u%07zu@de.example\n", i);
    contents.append(line, kLineBytes);
  }
  Build();
  resolver_->SetRecording(false);
  view_.SetRecording(false);
  resolver_->Hold();
  // Whatever fails below, the held workers must be let go, or the run's
  // end waits for them forever.
  struct ReleaseAtExit {
    testing::FakeResolver* resolver;
    ~ReleaseAtExit() { resolver->ReleaseAll(); }
  } releaseAtExit{resolver_.get()};
  UseList(contents);
  ASSERT_TRUE(run_->Start(2, std::nullopt));
  // The workers hold one line each; the reader fills the queue and waits.
  ASSERT_TRUE(testing::WaitFor(
      [&] { return run_->Counters().loaded >= kQueueCapacity; }));
  const RunCounters counters = run_->Counters();
  EXPECT_EQ(counters.listBytes, contents.size());
  EXPECT_EQ(counters.bytesRead, uint64_t{counters.loaded} * kLineBytes);
  EXPECT_LT(counters.bytesRead, counters.listBytes);
  // Only the lines in the workers' hands are done.
  const uint64_t taken = counters.loaded - counters.queued;
  EXPECT_EQ(counters.bytesTaken, taken * kLineBytes);
  EXPECT_DOUBLE_EQ(ShareDone(counters), static_cast<double>(taken) / kLines);
  run_->Stop();
  resolver_->ReleaseAll();
  Finish();
  // After the stop, the share is that of the lines sorted: the lines in
  // hand, not the million read ahead.
  const RunCounters stopped = run_->Counters();
  EXPECT_EQ(stopped.bytesRead, counters.bytesRead);
  EXPECT_EQ(stopped.checked, taken);
  EXPECT_EQ(stopped.bytesTaken, taken * kLineBytes);
  EXPECT_DOUBLE_EQ(ShareDone(stopped), static_cast<double>(taken) / kLines);
}

// A list of addresses, CSV records, dropped lines and blanks, and the record
// and file each counted line must end up as.
struct MixedList {
  std::string contents;
  std::map<std::string, std::string> fileOf;  // record -> file name
  size_t dropped = 0;  // lines queued but holding no address
};

MixedList MakeMixedList(size_t lines) {
  static const char* const kCountries[] = {"C0", "C1", "C2", "C3",
                                           "C4", "C5", "C6"};
  MixedList list;
  for (size_t i = 0; i < lines; ++i) {
    const size_t d = i % 8;
    const std::string address =
        "u" + std::to_string(i) + "@d" + std::to_string(d) + ".example";
    const std::string file =
        (d < 7 ? std::string(kCountries[d]) : std::string("Others")) + ".txt";
    if (i % 97 == 5) {
      list.contents += "   \n";
    } else if (i % 10 == 1) {
      list.contents += "no address " + std::to_string(i) + "\n";
      ++list.dropped;
    } else if (i % 10 == 0) {
      list.contents += "Name " + std::to_string(i) + ",\"" + address + "\",x\n";
      list.fileOf["Name " + std::to_string(i) + "," + address + ",x"] = file;
    } else {
      list.contents += address + "\r\n";
      list.fileOf[address] = file;
    }
  }
  return list;
}

std::map<std::string, std::string> MixedTable() {
  std::map<std::string, std::string> table;
  for (int d = 0; d < 7; ++d) {
    table["d" + std::to_string(d) + ".example"] = "C" + std::to_string(d);
  }
  return table;
}

// Every record in `dir` is a counted line of the list, in its country's
// file, exactly once; each file holds as many records as its row counts,
// and the rows add up to the checked count. Returns the records found.
size_t ExpectEachCountedLineWrittenOnce(const std::string& dir,
                                        const MixedList& list,
                                        const SortRun& run) {
  std::set<std::string> seen;
  std::map<std::string, size_t> perFile;
  for (const std::string& file : ListFiles(dir)) {
    for (const std::string& record : SplitRecords(ReadFile(dir + file))) {
      const auto expected = list.fileOf.find(record);
      if (expected == list.fileOf.end()) {
        ADD_FAILURE() << "unexpected record " << record << " in " << file;
        continue;
      }
      EXPECT_EQ(expected->second, file) << record;
      EXPECT_TRUE(seen.insert(record).second) << "written twice: " << record;
      ++perFile[file];
    }
  }
  const RunCounters counters = run.Counters();
  uint64_t rowTotal = 0;
  for (const CountryStats& row : run.Rows()) {
    EXPECT_EQ(perFile[row.name + ".txt"], row.count) << row.name;
    rowTotal += row.count;
  }
  EXPECT_EQ(rowTotal, counters.checked);
  EXPECT_EQ(seen.size(), counters.checked);
  EXPECT_EQ(counters.unwritten, 0u);
  return seen.size();
}

TEST_F(SortRunVolumeTest, NoLineIsLostOrWrittenTwiceWhenTheRunEndsByItself) {
  const MixedList list = MakeMixedList(200000);
  Build(MixedTable());
  resolver_->SetRecording(false);
  view_.SetRecording(false);
  UseList(list.contents);
  RunToEnd(16);
  EXPECT_EQ(ExpectEachCountedLineWrittenOnce(ResultDir(), list, *run_),
            list.fileOf.size());
  EXPECT_EQ(run_->Counters().loaded, list.fileOf.size() + list.dropped);
}

TEST_F(SortRunVolumeTest, NoLineIsLostOrWrittenTwiceWhenTheRunIsStopped) {
  const MixedList list = MakeMixedList(200000);
  Build(MixedTable());
  resolver_->SetRecording(false);
  view_.SetRecording(false);
  UseList(list.contents);
  ASSERT_TRUE(run_->Start(16, std::nullopt));
  ASSERT_TRUE(
      testing::WaitFor([&] { return run_->Counters().checked >= 20000; }));
  run_->Stop();
  Finish();
  const size_t written =
      ExpectEachCountedLineWrittenOnce(ResultDir(), list, *run_);
  EXPECT_GE(written, 20000u);
  EXPECT_EQ(view_.Status(0), "Stop");
  EXPECT_EQ(view_.Status(1), "0 Thread");
}

size_t RecordsIn(const std::string& dir) {
  size_t records = 0;
  for (const std::string& file : ListFiles(dir)) {
    records += SplitRecords(ReadFile(dir + file)).size();
  }
  return records;
}

TEST_F(SortRunVolumeTest, ManyWorkersPausedResumedAndStoppedLoseNothing) {
  constexpr int kWorkers = 32;
  const MixedList list = MakeMixedList(200000);
  Build(MixedTable());
  resolver_->SetRecording(false);
  view_.SetRecording(false);
  UseList(list.contents);
  ASSERT_TRUE(run_->Start(kWorkers, std::nullopt));
  uint32_t last = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(
        testing::WaitFor([&] { return run_->Counters().checked > last; }));
    run_->PauseOrResume();
    // Every worker finishes its line and waits; the list is far from done.
    ASSERT_TRUE(testing::WaitFor([&] {
      return testing::SortRunPeer::WorkersAtPauseGate(*run_) == kWorkers;
    }));
    last = run_->Counters().checked;
    EXPECT_EQ(RecordsIn(ResultDir()), last);
    EXPECT_EQ(view_.Status(0), "paused");
    if (round < 2) run_->PauseOrResume();
  }
  run_->Stop();
  Finish();
  EXPECT_EQ(run_->Counters().checked, last);
  EXPECT_EQ(ExpectEachCountedLineWrittenOnce(ResultDir(), list, *run_), last);
  EXPECT_EQ(view_.Status(0), "Stop");
  EXPECT_FALSE(run_->paused());
}

// A line longer than 1 MiB is left out, counted and reported, wherever it
// stands (the last one ends the list without a line break); one of
// exactly 1 MiB is sorted like any other.
TEST_F(SortRunVolumeTest, LinesLongerThanTheMostAreLeftOutAndReported) {
  const std::string longest =
      std::string(kMaxLineBytes - 11, 'x') + "@de.example";
  const std::string tooLong = "y" + longest;
  Build();
  UseList("a@fr.example\n" + tooLong + "\r\n" + longest + "\nb@fr.example\n" +
          std::string(50 << 20, 'z') + "@de.example");
  RunToEnd(2);
  const RunCounters counters = run_->Counters();
  EXPECT_EQ(counters.checked, 3u);
  EXPECT_EQ(counters.loaded, 3u);
  EXPECT_EQ(counters.tooLong, 2u);
  EXPECT_TRUE(ReadFile(ResultDir() + "Germany.txt") == longest + "\r\n");
  EXPECT_EQ(SplitRecords(ReadFile(ResultDir() + "France.txt")).size(), 2u);
  EXPECT_EQ(view_.Messages(), std::vector<std::string>{
                                  "2 lines longer than 1 MiB were left out."});
  EXPECT_EQ(ShareDone(counters), 1.0);
}

TEST_F(SortRunVolumeTest, UnwrittenRecordsAndReadErrorsAreReportedAtTheEnd) {
  const std::string kReadFailed =
      "Reading the mail list failed; only the lines read before the error "
      "were sorted!";
  enum Read { kWhole, kFailsAt2, kFailsAt3, kCutAt3 };
  // What failed first for the unwritten records; a full disk stops the run.
  enum Failure { kNone, kCreate, kInTheWay, kOpen, kLink };
  struct Case {
    const char* what;
    std::string resultDir;
    // What stands at Germany.txt: "dir" a folder, "link" a symbolic link
    // to a file outside, "readonly" a file without write permission; or
    // "file", a file where the result directory goes. (A full disk, which
    // a link to /dev/full once stood for, is the FaultyFileSystem's.)
    std::string blockGermany;
    Read read;
    uint32_t checked;
    uint32_t unwritten;
    Failure failure;
  } const cases[] = {
      {"all written", "Result", "", kWhole, 5, 0, kNone},
      {"no result directory", "Missing\\Result", "", kWhole, 5, 5, kCreate},
      {"a file in the directory's place", "Result", "file", kWhole, 5, 5,
       kInTheWay},
      {"a folder in the file's place", "Result", "dir", kWhole, 5, 3, kOpen},
      {"a read-only file", "Result", "readonly", kWhole, 5, 3, kOpen},
      {"a link in the file's place", "Result", "link", kFailsAt2, 2, 1,
       kLink},
      {"a read error", "Result", "", kFailsAt3, 3, 0, kNone},
      // The half line the error left is not sorted.
      {"a line cut short", "Result", "", kCutAt3, 3, 0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A read-only file of the case before cannot be removed on Windows.
    std::error_code ignored;
    std::filesystem::permissions(ResultDir() + "Germany.txt",
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    // Without the separator: a file may stand in the directory's place.
    std::filesystem::remove_all(app_.dir() + "Result");
    rules_ = testing::MakeRules({}, c.resultDir);
    Build();
    view_.ClearCalls();
    testing::ScriptedList list({"a@de.example", "b@fr.example", "c@de.example",
                                "d@it.example", "e@de.example"});
    if (c.read == kFailsAt2) list.FailAt(2);
    if (c.read == kFailsAt3) list.FailAt(3);
    if (c.read == kCutAt3) list.FailAt(3, true);
    run_->SetLineReaderFactory(
        [&list](const std::string&,
                std::unique_ptr<platform::LineReader>* reader) {
          *reader = list.Open();
          return Status::Ok();
        });
    run_->SetMailListPath("scripted");
    if (c.blockGermany == "file") {
      testing::WriteFile(app_.dir() + "Result", "in the way");
    } else if (!c.blockGermany.empty()) {
      ASSERT_TRUE(platform::CreateDirectoryLastLevel(ResultDir()));
      if (c.blockGermany == "dir") {
        ASSERT_TRUE(
            platform::CreateDirectoryLastLevel(ResultDir() + "Germany.txt"));
      } else if (c.blockGermany == "readonly") {
        testing::WriteFile(ResultDir() + "Germany.txt", "kept\r\n");
        namespace fs = std::filesystem;
        fs::permissions(ResultDir() + "Germany.txt",
                        fs::perms::owner_read | fs::perms::group_read |
                            fs::perms::others_read);
        // Permissions do not hold back the superuser (nor Wine run by
        // one): nothing to test then.
        if (std::ofstream(ResultDir() + "Germany.txt", std::ios::app)) continue;
      } else {
#ifdef _WIN32
        continue;  // links need a right Wine's user may not have
#else
        testing::WriteFile(app_.dir() + "outside.txt", "kept\r\n");
        ASSERT_EQ(symlink((app_.dir() + "outside.txt").c_str(),
                          (ResultDir() + "Germany.txt").c_str()),
                  0);
#endif
      }
    }
    // The first failure as the run must name it, in the system's own words
    // for the same fault.
    const std::string dir = c.failure == kCreate
                                ? app_.dir() + "Missing" +
                                      platform::kPathSeparator + "Result" +
                                      platform::kPathSeparator
                                : ResultDir();
    std::string firstError;
    if (c.failure == kCreate) {
      std::error_code reason;
      EXPECT_FALSE(platform::CreateDirectoryLastLevel(dir, &reason));
      firstError = "cannot create the directory: " + reason.message();
    } else if (c.failure == kInTheWay) {
      firstError =
          "cannot create the directory: a file of that name is in its place";
    } else if (c.failure == kOpen) {
      std::unique_ptr<platform::WritableFile> probe;
      const Status failure = platform::RealFileSystem()->OpenForAppend(
          ResultDir() + "Germany.txt", &probe);
      EXPECT_FALSE(failure.ok());
      firstError = "cannot open \"Germany.txt\": " + failure.code().message();
    } else if (c.failure == kLink) {
      firstError =
          "\"Germany.txt\" is a symbolic link: Velmora writes no file "
          "through a link";
    }
    std::vector<std::string> messages;
    if (c.read != kWhole) messages.push_back(kReadFailed);
    if (c.unwritten > 0) {
      messages.push_back(std::to_string(c.unwritten) +
                         (c.unwritten == 1 ? " record" : " records") +
                         " could not be written to the result directory!\n"
                         "Result directory: " +
                         dir + "\nFirst error: " + firstError);
    }

    RunToEnd(1);
    const RunCounters counters = run_->Counters();
    EXPECT_EQ(counters.checked, c.checked);
    EXPECT_EQ(counters.unwritten, c.unwritten);
    EXPECT_EQ(counters.readFailed, c.read != kWhole);
    // Lines before the failure are read (a stop takes those in the queue).
    EXPECT_EQ(counters.loaded, c.read == kWhole      ? 5u
                               : c.read == kFailsAt2 ? 2u
                                                     : 3u);
    EXPECT_EQ(view_.Messages(), messages);
    if (c.failure == kLink) {
      EXPECT_EQ(ReadFile(app_.dir() + "outside.txt"), "kept\r\n");
    }
    // The messages come last, after the idle texts and the percentages.
    const std::vector<std::string> calls = view_.Calls();
    ASSERT_GE(calls.size(), messages.size() + 1);
    const size_t firstMessage = calls.size() - messages.size();
    EXPECT_EQ(calls[firstMessage - 1].rfind("SetRowText(", 0), 0u)
        << calls[firstMessage - 1];
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(calls[firstMessage + i], "ShowMessage(" + messages[i] + ")");
    }
  }
}

}  // namespace
}  // namespace velmora
