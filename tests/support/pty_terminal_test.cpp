// The pty harness itself, with a command line: the environment and the size
// it was given reach the command, and its text, colours and exit status come back.
#include "tests/support/pty_terminal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

TEST(PtyTerminal, RunsACommandWithItsEnvironmentAndSize) {
  PtyTerminal pty;
  PtyOptions options;
  options.rows = 30;
  options.columns = 100;
  options.environment = {"GREETING=hello"};
  ASSERT_TRUE(StartCommandInPty(
      pty, {"sh", "-c", "printf '%s\\033[31m!\\033[0m\\r\\n' \"$GREETING\"; stty size; printf '%s' \"$TERM\"; exit 3"},
      options));
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus));
  EXPECT_EQ(WEXITSTATUS(pty.waitStatus), 3);
  EXPECT_EQ(RowText(pty, 1), "hello!");
  EXPECT_EQ(CellOf(pty, 1, 1).foreground, -1);
  EXPECT_EQ(CellOf(pty, 1, 6).foreground, 1);  // ANSI red
  EXPECT_EQ(RowText(pty, 2), "30 100");
  EXPECT_EQ(RowText(pty, 3), "xterm-256color");
}
