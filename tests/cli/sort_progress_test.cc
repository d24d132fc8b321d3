// velmora-cli sort on a terminal: its stderr is a pseudo-terminal of a
// given width, as a user's would be. The progress line is redrawn in place,
// never wider than the terminal, and gives way to the summary at the end.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/drawn_lines.h"
#include "cli/sort_fixture.h"
#include "support/pty.h"

namespace velmora {
namespace {

using fixtures::CliProcess;
using fixtures::CliResult;
using fixtures::WriteFile;

class SortProgressTest : public fixtures::SortFixture {
 protected:
  // Sorts a list of 300 German addresses at 200 lines a second, with
  // stderr on a terminal `columns` wide; what the terminal got.
  std::string SortOnTerminal(int columns, const std::vector<std::string>& extra,
                             CliResult* result) {
    std::string list;
    for (int i = 0; i < 300; ++i) list += "u" + std::to_string(i) + "@x.de\n";
    WriteFile(ListPath(), list);
    testing::Pty pty;
    EXPECT_TRUE(pty.ok());
    EXPECT_TRUE(pty.SetColumns(columns));
    std::vector<std::string> options = {"--threads", "4", "--delay-ms", "20"};
    options.insert(options.end(), extra.begin(), extra.end());
    options.push_back(ListPath());
    CliProcess process(SortArgs(options), Scratch(), pty.slave());
    pty.CloseSlave();
    // Read while it runs: a terminal's buffer is small.
    const std::string screen = pty.ReadAll();
    *result = process.WaitAtMost(std::chrono::seconds(120));
    return screen;
  }
};

TEST_F(SortProgressTest, TheLineFitsANarrowTerminalAndGivesWayToTheSummary) {
  CliResult result;
  const std::string screen = SortOnTerminal(40, {}, &result);
  ASSERT_EQ(result.exitCode, 0) << screen;
  EXPECT_EQ(fixtures::TableTotal(result.out), 300u);

  const std::vector<std::string> drawn = testing::DrawnLines(screen);
  size_t progress = 0;
  for (const std::string& line : drawn) {
    EXPECT_LT(line.size(), 40u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    if (line.find("% done") != std::string::npos) ++progress;
  }
  EXPECT_GE(progress, 2u) << screen;
  // Erased at the end, then the summary on lines of its own.
  const size_t erased = screen.rfind("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos);
  const std::string after = screen.substr(erased + 4);
  EXPECT_EQ(after.rfind("Sorted 300 lines in ", 0), 0u) << after;
  EXPECT_NE(after.find("\nOutput files: "), std::string::npos) << after;
}

TEST_F(SortProgressTest, QuietDrawsNoLineButStillSumsUp) {
  CliResult result;
  const std::string screen = SortOnTerminal(80, {"--quiet"}, &result);
  ASSERT_EQ(result.exitCode, 0) << screen;
  EXPECT_EQ(screen.find('\r'), std::string::npos) << screen;
  EXPECT_NE(screen.find("Sorted 300 lines in "), std::string::npos) << screen;
}

}  // namespace
}  // namespace velmora
