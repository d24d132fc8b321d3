// The journal's parts that a crash test does not pin down: the set of
// settled lines (its mark, its bound on memory, its bytes), the state's
// bytes, which must come back as written or not at all, a damaged log or
// list of failed lines refused without holding what it claims, and a
// state that stays as small as what changed, whatever the run's length.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "output/done_lines.h"
#include "output/journal_files.h"
#include "output/journal_format.h"
#include "output/run_journal.h"
#include "support/temp_dir.h"
#include "test_support.h"

namespace velmora {
namespace {

TEST(DoneLinesTest, TheMarkFollowsTheLinesSettledInAnyOrder) {
  std::vector<uint64_t> lines(5000);
  std::iota(lines.begin(), lines.end(), 0);
  std::mt19937 random(7);
  // Nearly in order, as workers settle them: each a few places off.
  for (size_t i = 0; i + 8 < lines.size(); i += 8) {
    std::shuffle(lines.begin() + static_cast<std::ptrdiff_t>(i),
                 lines.begin() + static_cast<std::ptrdiff_t>(i + 8), random);
  }
  DoneLines done;
  uint64_t most = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == 2500) continue;  // never settled
    done.Mark(lines[i]);
    done.Mark(lines[i]);  // twice changes nothing
    most = std::max<uint64_t>(most, done.MemoryBytes());
  }
  EXPECT_EQ(done.low(), 2500u);
  EXPECT_EQ(done.Count(), 4999u);
  EXPECT_FALSE(done.Contains(2500));
  EXPECT_TRUE(done.Contains(2499));
  EXPECT_TRUE(done.Contains(4999));
  EXPECT_FALSE(done.Contains(5000));
  // Below the hole nothing is kept; above it one bit a line.
  EXPECT_LE(most, 2600u / 8 + 16);

  DoneLines copy;
  ASSERT_TRUE(copy.Decode(done.Encode()));
  EXPECT_EQ(copy.low(), 2500u);
  EXPECT_EQ(copy.Count(), 4999u);
  EXPECT_FALSE(copy.Contains(2500));
  EXPECT_TRUE(copy.Contains(4000));
  done.Mark(2500);
  EXPECT_EQ(done.low(), 5000u);
  EXPECT_LE(done.MemoryBytes(), 8u);
  EXPECT_EQ(done.End(), 5000u);

  // Taken out again, below the mark and above it: the mark moves back.
  done.Mark(5003);
  done.Unmark(1234);
  done.Unmark(5003);
  EXPECT_EQ(done.low(), 1234u);
  EXPECT_EQ(done.Count(), 4999u);
  EXPECT_FALSE(done.Contains(1234));
  EXPECT_TRUE(done.Contains(1233));
  EXPECT_TRUE(done.Contains(1235));
  EXPECT_TRUE(done.Contains(4999));
  EXPECT_FALSE(done.Contains(5003));
  ASSERT_TRUE(copy.Decode(done.Encode()));
  EXPECT_EQ(copy.Count(), 4999u);
  EXPECT_FALSE(copy.Contains(1234));
  done.Mark(1234);
  EXPECT_EQ(done.low(), 5000u);

  for (const std::string& damaged :
       {std::string(), std::string("short"), done.Encode().substr(1),
        done.Encode() + "x"}) {
    EXPECT_FALSE(copy.Decode(damaged));
  }
}

TEST(JournalStateTest, BytesComeBackAsWrittenOrNotAtAll) {
  JournalState state;
  state.list = ListIdentity{"/lists/march.txt", 12345, 1700000000123456789,
                            0x1122334455667788ull, platform::FileId{7, 99}};
  state.rulesFingerprint = 42;
  state.modeId = -3;
  state.modeKey = "tld";
  state.threads = 10;
  state.delayMs = 50;
  state.startedAt = 1794441600;
  state.updatedAt = 1794441700;
  state.state = RunState::kAbandoned;
  state.parts = 3;
  state.totalLines = 99;
  for (uint64_t line : {0, 1, 2, 5, 70}) state.done.Mark(line);
  state.written = 4;
  state.noAddress = 1;
  state.unansweredLines = 2;
  state.unansweredDomains = 1;
  state.files = {{"de.txt", 100, 40, 2}, {"Others.txt", 7, 0, 0}};
  state.targets = {{"Germany", 0, 3}, {"GERMANY", 0, 1}, {"", 1, 0}};
  state.generation = 17;
  state.logFollows = LogFollows::kYes;

  const std::string bytes = EncodeJournalState(state);
  DecodedJournal back;
  ASSERT_TRUE(DecodeJournal(bytes, "", "", &back).ok());
  EXPECT_EQ(EncodeJournalState(back.state), bytes);
  EXPECT_EQ(back.state.list, state.list);
  EXPECT_EQ(back.state.state, RunState::kAbandoned);
  EXPECT_EQ(back.state.done.Count(), 5u);
  EXPECT_EQ(back.state.targets[1].country, "GERMANY");
  EXPECT_EQ(back.state.files[0].begin, 40u);
  EXPECT_EQ(back.state.files[0].gone, 2u);
  EXPECT_EQ(back.state.logFollows, LogFollows::kYes);

  // Any byte changed, or the file cut short: not a state.
  for (size_t i = 0; i < bytes.size(); i += 7) {
    std::string damaged = bytes;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x20);
    EXPECT_TRUE(IsDamagedJournal(DecodeJournal(damaged, "", "", &back)))
        << "byte " << i;
  }
  EXPECT_TRUE(IsDamagedJournal(
      DecodeJournal(bytes.substr(0, bytes.size() - 1), "", "", &back)));
}

// A log entry whose CRC holds, as a log of the state's generation has them.
std::string Entry(uint64_t generation, const std::string& payload) {
  journal::Writer out;
  out.U32(static_cast<uint32_t>(payload.size()))
      .U32(Crc32(payload, GenerationCrc(generation)))
      .Bytes(payload);
  return out.Take();
}

// What the log and the failed lines add to a state, and what they may not
// claim: a line no list of the state's length has (a number read as
// gigabytes of bitmap, were it believed), fewer failed lines than the state
// counted.
TEST(JournalStateTest, TheLogAndFailedLinesAreBoundedByTheList) {
  JournalState state;
  state.list = ListIdentity{"/lists/june.txt", 1000, 1, 2, std::nullopt};
  state.generation = 3;
  state.files = {{"de.txt", 0, 0, 0}};
  state.targets = {{"Germany", 0, 0}};
  state.failedLines = 1;
  state.logFollows = LogFollows::kYes;
  const std::string stateBytes = EncodeJournalState(state);
  const auto failed = [](std::vector<uint64_t> lines) {
    std::string bytes;
    for (const uint64_t line : lines) {
      char number[kFailedLineBytes];
      EncodeFailedLine(line, number);
      bytes.append(number, sizeof number);
    }
    return bytes;
  };
  const auto intent = [&](uint64_t line) {
    char payload[kIntentBytes];
    EncodeIntent(JournalIntent{line, 0, 10 * line, 10, 0, false}, payload);
    return Entry(3, std::string(payload, sizeof payload));
  };
  const auto skip = [&](uint64_t line) {
    journal::Writer payload;
    EncodeSkip(line, &payload);
    return Entry(3, payload.bytes());
  };

  DecodedJournal read;
  // Two intents, a line without an address, a torn entry that ends the log;
  // two failed lines, the second since the state, and a torn third.
  std::string log = LogHeader(3) + intent(4) + intent(9) + skip(5);
  log += Entry(3, "torn").substr(0, 9) + std::string(64, '\0');
  ASSERT_TRUE(DecodeJournal(stateBytes, log, failed({7, 2}) + "\x01\x02",
                            &read)
                  .ok());
  EXPECT_TRUE(read.logRead);
  ASSERT_EQ(read.intents[0].size(), 2u);
  EXPECT_EQ(read.intents[0][1].line, 9u);
  EXPECT_TRUE(read.state.done.Contains(5));
  EXPECT_EQ(read.state.noAddress, 1u);
  EXPECT_EQ(read.failed, (std::vector<uint64_t>{2, 7}));
  // A log of another generation adds nothing.
  ASSERT_TRUE(DecodeJournal(stateBytes, LogHeader(2) + intent(4),
                            failed({7}), &read)
                  .ok());
  EXPECT_FALSE(read.logRead);
  EXPECT_TRUE(read.intents.empty());

  struct Damage {
    const char* what;
    std::string log;
    std::string failed;
  } const damages[] = {
      {"an intent past the list", LogHeader(3) + intent(1000), failed({7})},
      {"a line without an address far past it",
       LogHeader(3) + skip(uint64_t{1} << 62), failed({7})},
      {"a failed line past it", "", failed({1000})},
      {"fewer failed lines than counted", "", ""},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    EXPECT_TRUE(
        IsDamagedJournal(DecodeJournal(stateBytes, d.log, d.failed, &read)));
  }
}

// A state of version 2, as runs before this one wrote it: no id of the
// list, no file's beginning, nothing said of the log. It is read, its log
// of its generation taken in, written back as the current version, and its
// list told by its path from a list that knows its id.
TEST(JournalStateTest, AVersion2StateIsReadAndToldByItsPath) {
  DoneLines done;
  for (uint64_t line = 0; line < 3; ++line) done.Mark(line);
  journal::Writer out;
  out.Bytes("VLMJRUN2").Text("/lists/old.txt").U64(500).I64(7).U64(9);
  out.U64(42).U32(3).Text("tld").U32(2).I64(0).I64(1).I64(2).U8(0).U32(1);
  out.U64(kUnknownLines).Text(done.Encode());
  out.U64(3).U64(0).U64(0).U64(0);
  out.U32(1).Text("de.txt").U64(30);
  out.U32(1).Text("Germany").U32(0).U64(3);
  out.U64(5).U64(0);
  out.U32(Crc32(out.bytes()));
  const std::string v2 = out.Take();
  char payload[kIntentBytes];
  EncodeIntent(JournalIntent{3, 0, 30, 10, 0, false}, payload);
  const std::string log =
      LogHeader(5) + Entry(5, std::string(payload, sizeof payload));

  DecodedJournal read;
  ASSERT_TRUE(DecodeJournal(v2, log, "", &read).ok());
  const JournalState& state = read.state;
  EXPECT_FALSE(state.list.id.has_value());
  EXPECT_EQ(state.logFollows, LogFollows::kUnknown);
  EXPECT_EQ(state.files[0].begin, 0u);
  EXPECT_EQ(state.files[0].end, 30u);
  EXPECT_EQ(state.done.Count(), 3u);
  EXPECT_TRUE(read.logRead);
  ASSERT_EQ(read.intents[0].size(), 1u);
  DecodedJournal again;
  ASSERT_TRUE(DecodeJournal(EncodeJournalState(state), "", "", &again).ok());
  EXPECT_EQ(EncodeJournalState(again.state), EncodeJournalState(state));

  ListIdentity now{"/lists/old.txt", 500, 7, 9, platform::FileId{1, 2}};
  EXPECT_EQ(now, state.list);
  now.path = "/lists/OLD.txt";
  EXPECT_FALSE(now.SameFile(state.list));
  // Two that know their ids: the id decides, not the path.
  ListIdentity known = now;
  known.path = "/elsewhere/link.txt";
  EXPECT_EQ(known, now);
  known.id = platform::FileId{1, 3};
  known.path = now.path;
  EXPECT_FALSE(known.SameFile(now));
}

// One line of a long run cannot be written and is settled as failed: the
// lines after it are not held up, so every state stays as small as the
// first, and a resumed part sorts the failed line again.
TEST(RunJournalTest, AFailedLineKeepsTheStateSmallAndIsSortedAgain) {
  testing::TempDir dir;
  constexpr uint64_t kLines = 200000;
  JournalState state;
  state.list = ListIdentity{"/lists/long.txt", 10 * kLines, 1, 2, std::nullopt};
  JournalOptions options;
  options.checkpointEvery = std::chrono::hours(1);
  std::unique_ptr<RunJournal> journal;
  ASSERT_TRUE(
      RunJournal::Create(platform::RealFileSystem(), dir.dir(), state, options,
                         &journal)
          .ok());
  uint32_t file = 0, target = 0;
  ASSERT_TRUE(journal->DeclareFile("de.txt", 0, &file).ok());
  ASSERT_TRUE(journal->DeclareTarget("Germany", file, &target).ok());
  std::vector<uint64_t> sizes;
  for (uint64_t line = 0; line < kLines; ++line) {
    if (line == 10) {
      ASSERT_TRUE(journal->Failed(line).ok());
    } else {
      ASSERT_TRUE(journal->Intend(line, target, line * 8, 8, 0, false).ok());
      journal->Appended(true);
    }
    if (journal->CheckpointDue() || line % 20000 == 19999) {
      ASSERT_TRUE(journal->Checkpoint({FileMarks{0, line * 8, 0}}).ok());
      sizes.push_back(testing::ReadFile(journal->statePath()).size());
    }
  }
  ASSERT_GE(sizes.size(), 10u);
  EXPECT_LE(sizes.back(), sizes.front() + 16);
  ASSERT_TRUE(journal->NoteListEnd(kLines).ok());
  ASSERT_TRUE(journal->Close(true, {FileMarks{0, kLines * 8, 0}}).ok());
  const std::string statePath = journal->statePath();
  journal.reset();

  DecodedJournal read;
  ASSERT_TRUE(ReadJournal(platform::RealFileSystem(), statePath, &read).ok());
  EXPECT_EQ(read.state.state, RunState::kUnfinished);
  EXPECT_EQ(read.failed, std::vector<uint64_t>{10});
  EXPECT_EQ(read.state.written, kLines - 1);
  uint64_t missing = 0;
  ASSERT_TRUE(RunJournal::Continue(platform::RealFileSystem(), statePath,
                                   state.list, options, &missing, &journal)
                  .ok());
  EXPECT_FALSE(journal->state().done.Contains(10));
  EXPECT_EQ(journal->state().done.Count(), kLines - 1);
  ASSERT_TRUE(journal->Intend(10, target, kLines * 8, 8, 0, false).ok());
  journal->Appended(true);
  ASSERT_TRUE(journal->Close(true, {FileMarks{0, kLines * 8 + 8, 0}}).ok());
  ASSERT_TRUE(ReadJournal(platform::RealFileSystem(), statePath, &read).ok());
  EXPECT_EQ(read.state.state, RunState::kFinished);
  EXPECT_EQ(read.state.written, kLines);
  EXPECT_TRUE(read.failed.empty());
}

}  // namespace
}  // namespace velmora
