// The whole program in a real terminal (tmux), typed as a person would:
// both screens row by row, the cursor behind each prompt, the colours, the
// progress rows, the end state, the exit status and the terminal given back.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "tests/support/expected_screens.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"

namespace {

// The program runs under a shell that records the terminal settings before
// and after it and its exit status, then keeps the pane open.
std::string WrappedCommand() {
  return std::string("sh -c 'stty -g > stty.before; ") + BINSLIDE_BINARY +
         "; echo $? > status; stty -g > stty.after; exec sleep 600'";
}

struct TerminalRun : ::testing::Test {
  ScratchDirectory scratch;
  std::unique_ptr<TmuxSession> tmux;
  void Start() { tmux = std::make_unique<TmuxSession>(WrappedCommand(), scratch.path.string()); }

  std::string Row(int row) { return TrimRight(tmux->Screen().at(static_cast<std::size_t>(row - 1))); }
  bool WaitForRow(int row, const std::string& text) {
    return tmux->WaitFor([&](const std::vector<std::string>& rows) {
      return rows.size() >= std::size_t(row) && TrimRight(rows[std::size_t(row - 1)]) == text;
    });
  }
  bool WaitForCursor(int row, int column) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto cursor = tmux->CursorState();
      if (cursor.row == row && cursor.column == column) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!ReadText(scratch.File("stty.after")).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  void ExpectTerminalGivenBack() {
    EXPECT_EQ(ReadText(scratch.File("stty.after")), ReadText(scratch.File("stty.before")));
    EXPECT_TRUE(tmux->CursorState().visible);
  }
  // The program: the only child of the shell that wraps it. 0 until it runs.
  pid_t ProgramPid() {
    FILE* children = ::popen(("pgrep -P " + std::to_string(tmux->PanePid())).c_str(), "r");
    if (children == nullptr) return 0;
    int pid = 0;
    if (std::fscanf(children, "%d", &pid) != 1) pid = 0;
    ::pclose(children);
    return pid;
  }
  // Waits until the program sleeps in its wait for a key, having read at
  // least bytesRead bytes in all: then every key typed so far has been taken
  // and acted on, and what it drew is on its way to the screen.
  bool WaitUntilWaitingForKey(std::uint64_t bytesRead = 0) {
    const pid_t program = ProgramPid();
    if (program == 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (BytesReadBy(program) >= bytesRead && SleepsInPoll(program)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The ending pause throws away keys typed before it waits, as a guard
  // against keys still held down; so the key is pressed once the pause is
  // shown and the program has gone on to wait for the key.
  bool PressKeyAndWaitForExit(const std::string& keyName) {
    if (!tmux->WaitForText("Hit any key to return to system") || !WaitUntilWaitingForKey()) return false;
    tmux->SendKeys({keyName});
    return WaitForExit();
  }
  void TypeAnswer(const std::string& text) {
    tmux->SendText(text);
    tmux->SendKeys({"Enter"});
  }
};

}  // namespace

TEST_F(TerminalRun, WholeRunAsAPersonTypesIt) {
  std::vector<std::uint8_t> input(10000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 13);
  WriteWholeFile(scratch.File("in.raw"), input);
  Start();

  // First screen: the banner, and the cursor behind the first prompt.
  ASSERT_TRUE(WaitForRow(20, " Input file:")) << Row(20);
  for (int row = 1; row <= 19; ++row) EXPECT_EQ(Row(row), kBannerRows[std::size_t(row - 1)]) << "row " << row;
  ASSERT_TRUE(WaitForCursor(20, 14));
  EXPECT_TRUE(tmux->CursorState().visible);
  // Light grey on blue everywhere the dialogue writes.
  EXPECT_NE(tmux->ScreenWithColours().find("44m"), std::string::npos);

  TypeAnswer("in.raw");
  ASSERT_TRUE(WaitForCursor(21, int(kWordPrompt.size()) + 1));
  EXPECT_EQ(Row(21), TrimRight(kWordPrompt));

  // A refused word length is asked again on the same row; the old answer
  // stays visible until it is typed over, and the rows below stay empty.
  TypeAnswer("32");
  ASSERT_TRUE(WaitForCursor(21, int(kWordPrompt.size()) + 1));
  EXPECT_EQ(Row(21), kWordPrompt + "32");
  EXPECT_EQ(Row(22), "");
  TypeAnswer("8");
  ASSERT_TRUE(WaitForRow(22, TrimRight(kSkipPrompt)));
  EXPECT_EQ(Row(21), kWordPrompt + "82");
  ASSERT_TRUE(WaitForCursor(22, int(kSkipPrompt.size()) + 1));
  TypeAnswer("0");

  // Second screen.
  ASSERT_TRUE(WaitForRow(2, " Output file:"));
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(20), "");
  TypeAnswer("out.raw");
  ASSERT_TRUE(WaitForRow(3, kRestoreQuestion));
  ASSERT_TRUE(WaitForCursor(3, 61));
  EXPECT_TRUE(tmux->CursorState().visible);
  // Keys other than Y and N are ignored and leave the cursor where it is.
  // They reach the program as seven bytes: x, CR, Esc, Esc [ A and 5.
  const std::uint64_t readBefore = BytesReadBy(ProgramPid());
  tmux->SendKeys({"x", "Enter", "Escape", "Up", "5"});
  ASSERT_TRUE(WaitUntilWaitingForKey(readBefore + 7)) << "the keys were not taken";
  EXPECT_EQ(Row(3), kRestoreQuestion);
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(tmux->CursorState().row, 3);
  EXPECT_EQ(tmux->CursorState().column, 61);
  tmux->SendKeys({"n"});

  ASSERT_TRUE(WaitForRow(7, TrimRight(kShiftPrompt)));
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), " File will be processed in 4096 byte blocks.");
  EXPECT_EQ(Row(5), " File length is 3 block(s).");
  EXPECT_EQ(Row(6), "");
  ASSERT_TRUE(WaitForCursor(7, int(kShiftPrompt.size()) + 1));
  TypeAnswer("100");

  ASSERT_TRUE(WaitForRow(18, " Press any key to exit..."));
  const std::vector<std::string> expectedRows = FinishedScreen("out.raw", "3");
  for (int row = 2; row <= 18; ++row) {
    EXPECT_EQ(Row(row), expectedRows[std::size_t(row - 1)]) << "row " << row;
  }
  EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")).size(), 12288u);

  tmux->SendKeys({"q"});
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(ReadText(scratch.File("status")), "0\n");
  ExpectTerminalGivenBack();
  // The screen is left cleared, with the cursor at the top.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), "") << "row " << row;
  EXPECT_EQ(tmux->CursorState().row, 1);
}

TEST_F(TerminalRun, OverflowInTheDialogueReportsAndWaitsForAKey) {
  WriteWholeFile(scratch.File("in.raw"), {1, 2, 3});
  Start();
  ASSERT_TRUE(WaitForRow(20, " Input file:"));
  TypeAnswer("in.raw");
  ASSERT_TRUE(WaitForCursor(21, int(kWordPrompt.size()) + 1));
  TypeAnswer("99999");
  ASSERT_TRUE(tmux->WaitForText("Hit any key to return to system"));
  const auto rows = tmux->Screen();
  int reportRow = 0;
  for (int row = 1; row <= 25; ++row) {
    if (rows[std::size_t(row - 1)].rfind("Overflow in module BINSLIDE at address ", 0) == 0) reportRow = row;
  }
  ASSERT_GT(reportRow, 0);
  EXPECT_EQ(TrimRight(rows[std::size_t(reportRow)]), "");
  EXPECT_EQ(TrimRight(rows[std::size_t(reportRow + 1)]), "Hit any key to return to system");
  ASSERT_TRUE(WaitUntilWaitingForKey());
  EXPECT_TRUE(ReadText(scratch.File("status")).empty()) << "the program must wait for the key";
  ASSERT_TRUE(PressKeyAndWaitForExit("Space"));
  EXPECT_EQ(ReadText(scratch.File("status")), "0\n");
  ExpectTerminalGivenBack();
}

TEST_F(TerminalRun, CtrlCWhileTypingShowsBreak) {
  Start();
  ASSERT_TRUE(WaitForRow(20, " Input file:"));
  tmux->SendText("ab");
  tmux->SendKeys({"C-c"});
  ASSERT_TRUE(WaitForRow(21, "Hit any key to return to system"));
  EXPECT_EQ(Row(20), " Input file: ab*Break*");
  ASSERT_TRUE(PressKeyAndWaitForExit("Enter"));
  EXPECT_EQ(ReadText(scratch.File("status")), "0\n");
  ExpectTerminalGivenBack();
}

TEST_F(TerminalRun, TerminationFromOutsideGivesTheTerminalBack) {
  Start();
  ASSERT_TRUE(WaitForRow(20, " Input file:"));
  const pid_t programPid = ProgramPid();
  ASSERT_NE(programPid, 0);
  ::kill(programPid, SIGTERM);
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(ReadText(scratch.File("status")), "143\n");  // ended by SIGTERM, as the signal's default does
  ExpectTerminalGivenBack();
}

TEST_F(TerminalRun, NonAsciiNameIsShownAndOpenedInUtf8) {
  Start();
  ASSERT_TRUE(WaitForRow(20, " Input file:"));
  TypeAnswer("Grüße.raw");
  ASSERT_TRUE(WaitForCursor(21, int(kWordPrompt.size()) + 1));
  EXPECT_EQ(Row(20), " Input file: Grüße.raw");
  // The missing input was created under the name as the terminal spelled it.
  EXPECT_TRUE(std::filesystem::exists(scratch.path / "Grüße.raw"));
  tmux->SendKeys({"C-c"});
  ASSERT_TRUE(PressKeyAndWaitForExit("Enter"));
  EXPECT_EQ(ReadText(scratch.File("status")), "0\n");
}
