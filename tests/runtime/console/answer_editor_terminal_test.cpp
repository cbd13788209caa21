// The answer editor on a real terminal: the cursor shown thin while a key is
// awaited, taller in insert mode and hidden once the answer is taken, and the
// bell for a character past the length limit.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <thread>

#include "runtime/console/answer_editor.h"
#include "runtime/run_time_errors.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/test_helpers.h"

namespace {

// The program in the pseudo-terminal: one answer on row 5, shown back on the
// row below, then a key to end.
int TypeOneAnswer() {
  TextConsole console;
  StartConsole(console, STDIN_FILENO, STDOUT_FILENO);
  const std::optional<RunTimeError> ending = EndingRaisedBy([&] {
    SetColors(console, 7, 1);
    ClearScreen(console);
    MoveCursor(console, 5, 1);
    const std::string answer = ReadAnswer(console, "Name: ");
    PrintLine(console, "[" + answer + "]");
    WaitForKey(console);
  });
  StopConsole(console);
  return ending ? 3 : 0;  // an error or a break ended the run
}

}  // namespace

TEST(AnswerEditorTerminal, CursorShapeFollowsInsertModeAndHidesAfterEnter) {
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, TypeOneAnswer));
  auto cursorIs = [&](int row, int column, bool visible, PtyCursorShape shape) {
    return WaitUntil(pty, [&] {
      const PtyCursor cursor = CursorOf(pty);
      return cursor.row == row && cursor.column == column && cursor.visible == visible &&
             (!visible || cursor.shape == shape);
    });
  };
  ASSERT_TRUE(cursorIs(5, 7, true, PtyCursorShape::Underline)) << RowText(pty, 5);
  EXPECT_EQ(RowText(pty, 5), "Name:");

  SendBytes(pty, "ab\x1b[H");  // Home
  EXPECT_TRUE(cursorIs(5, 7, true, PtyCursorShape::Underline));
  SendBytes(pty, "\x1b[2~");  // Ins
  EXPECT_TRUE(cursorIs(5, 7, true, PtyCursorShape::Block)) << "insert mode shows the taller cursor";
  SendBytes(pty, "X");
  EXPECT_TRUE(cursorIs(5, 8, true, PtyCursorShape::Block));
  EXPECT_EQ(RowText(pty, 5), "Name: Xab");
  SendBytes(pty, "\x1b[D");  // Left switches insert mode off
  EXPECT_TRUE(cursorIs(5, 7, true, PtyCursorShape::Underline));

  SendBytes(pty, "\r");
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 6) == "[Xab]"; })) << RowText(pty, 6);
  EXPECT_TRUE(cursorIs(7, 1, false, PtyCursorShape::Underline)) << "no cursor once the answer is taken";

  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
}

TEST(AnswerEditorTerminal, TheCharacterPastTheLimitRingsTheBell) {
  struct Case {
    std::string typed;
    bool bell;
  };
  const Case cases[] = {
      {std::string(255, 'a') + "\r", false},
      {std::string(255, 'a') + "b\r", true},
  };
  for (const Case& c : cases) {
    // Only the output is a terminal, so every drawn byte can be read from the
    // master side; the keys come from a pipe.
    int master = -1, slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::write(input[1], c.typed.data(), c.typed.size()), ssize_t(c.typed.size()));
    ::close(input[1]);
    std::string drawn;
    std::thread drain([&] { drawn = DrainPipe(master); });
    std::string answer;
    {
      TextConsole console;
      StartConsole(console, input[0], slave);
      answer = ReadAnswer(console, "");
      StopConsole(console);
    }
    ::close(slave);  // the drain ends when the last slave descriptor is gone
    drain.join();
    ::close(master);
    ::close(input[0]);
    EXPECT_EQ(answer, std::string(255, 'a'));
    // The bell character is sent only by the bell: cells are drawn as glyphs.
    EXPECT_EQ(drawn.find('\a') != std::string::npos, c.bell) << c.typed.size() - 1 << " characters typed";
  }
}
