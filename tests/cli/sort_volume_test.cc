// velmora-cli sort on a list of ten million lines, as a process: memory
// stays bounded by the queue whatever the list's length, and every line
// with an address is counted and written exactly once.
//
// Labelled "long" in CTest: it takes seconds in a normal build and much
// longer under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/sort_fixture.h"

namespace velmora {
namespace {

using fixtures::AllRecords;
using fixtures::CliResult;
using fixtures::ResultDirectoryOf;
using fixtures::TableCounts;

class SortVolumeTest : public fixtures::SortFixture {};

TEST_F(SortVolumeTest, TenMillionLinesInBoundedMemory) {
  constexpr size_t kLines = 10000000;
  // One line in twenty holds an address. The others are queued like any
  // line (the queue's bound is in lines) but cost no output, which is
  // what a full-size sort spends its time on; that is measured in bench/.
  constexpr size_t kEvery = 20;
  std::vector<std::string> expected;
  expected.reserve(kLines / kEvery);
  {
    FILE* list = std::fopen(ListPath().c_str(), "wb");
    ASSERT_NE(list, nullptr);
    std::vector<char> buffer(1 << 20);
    std::setvbuf(list, buffer.data(), _IOFBF, buffer.size());
    char line[64];
    for (size_t i = 0; i < kLines; ++i) {
      int n;
      if (i % kEvery == 0) {
        n = std::snprintf(line, sizeof line, "user%08zu@host.example.de\n", i);
        expected.emplace_back(line, static_cast<size_t>(n - 1));
      } else {
        n = std::snprintf(line, sizeof line, "line%08zu-without-address\n", i);
      }
      std::fwrite(line, 1, static_cast<size_t>(n), list);
    }
    ASSERT_EQ(std::fclose(list), 0);
  }

  const CliResult result =
      Sort({"--threads", "4", "--delay-ms", "0", "--quiet", ListPath()},
           std::chrono::seconds(600));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(TableCounts(result.out),
            (std::map<std::string, uint64_t>{{"Germany", expected.size()}}));
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(AllRecords(ResultDirectoryOf(result.err)) == expected);
  // The list is 290 MB; a queue without its bound of a million lines would
  // hold most of it, at several times its size.
  EXPECT_LT(result.peakRssKb, 400 * 1024) << "peak resident memory in KB";
  RecordProperty("peak_rss_kb", std::to_string(result.peakRssKb));
}

}  // namespace
}  // namespace velmora
