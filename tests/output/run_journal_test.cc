// The journal's parts that a crash test does not pin down: the set of
// settled lines (its mark, its bound on memory, its bytes) and the state's
// bytes, which must come back as written or not at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "output/done_lines.h"
#include "output/run_journal.h"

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

  for (const std::string& damaged :
       {std::string(), std::string("short"), done.Encode().substr(1),
        done.Encode() + "x"}) {
    EXPECT_FALSE(copy.Decode(damaged));
  }
}

TEST(JournalStateTest, BytesComeBackAsWrittenOrNotAtAll) {
  JournalState state;
  state.list = ListIdentity{"/lists/march.txt", 12345, 1700000000123456789,
                            0x1122334455667788ull};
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
  state.files = {{"de.txt", 100}, {"Others.txt", 7}};
  state.targets = {{"Germany", 0, 3}, {"GERMANY", 0, 1}, {"", 1, 0}};
  state.generation = 17;

  const std::string bytes = EncodeJournalState(state);
  JournalState back;
  ASSERT_TRUE(DecodeJournalState(bytes, &back));
  EXPECT_EQ(EncodeJournalState(back), bytes);
  EXPECT_EQ(back.list, state.list);
  EXPECT_EQ(back.state, RunState::kAbandoned);
  EXPECT_EQ(back.done.Count(), 5u);
  EXPECT_EQ(back.targets[1].country, "GERMANY");

  // Any byte changed, or the file cut short: not a state.
  for (size_t i = 0; i < bytes.size(); i += 7) {
    std::string damaged = bytes;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x20);
    EXPECT_FALSE(DecodeJournalState(damaged, &back)) << "byte " << i;
  }
  EXPECT_FALSE(DecodeJournalState(bytes.substr(0, bytes.size() - 1), &back));
}

}  // namespace
}  // namespace velmora
