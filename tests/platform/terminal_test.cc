/*
 * Checks IsTerminal and TerminalColumns on a pseudo-terminal, whose width must follow each change,
 * and on a pipe and a null stream, which give false and 0.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/pty.h"

namespace velmora::platform {
namespace {

TEST(TerminalTest, ATerminalAndItsWidthAsItIsNow) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  // fclose will close the descriptor under the stream, so the stream gets a copy and the slave of
  // pty stays open.
  std::FILE* stream = fdopen(dup(pty.slave()), "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(IsTerminal(stream));
  ASSERT_TRUE(pty.SetColumns(40));
  EXPECT_EQ(TerminalColumns(stream), 40);
  ASSERT_TRUE(pty.SetColumns(132));
  EXPECT_EQ(TerminalColumns(stream), 132);
  std::fclose(stream);
}

TEST(TerminalTest, APipeIsNoTerminalAndHasNoWidth) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* stream = fdopen(fds[1], "w");
  EXPECT_FALSE(IsTerminal(stream));
  EXPECT_EQ(TerminalColumns(stream), 0);
  EXPECT_FALSE(IsTerminal(nullptr));
  EXPECT_EQ(TerminalColumns(nullptr), 0);
  std::fclose(stream);
  close(fds[0]);
}

}  // namespace
}  // namespace velmora::platform
