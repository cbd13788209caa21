// The program in terminals that cannot show its screen as it is: a window too
// small for it (tmux, resized as a person would), and TERM=dumb, which cannot
// place the cursor (a pty, every byte counted).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/expected_screens.h"
#include "tests/support/program_runner.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string kRefusal = "This terminal (TERM=dumb) cannot show the screen: use binslide-run instead.";

bool WaitUntilTaken(pid_t program, std::uint64_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (BytesReadBy(program) >= bytes && SleepsInPoll(program)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// A window too small shows why nothing else can be seen; what is typed
// meanwhile reaches the question; enlarged, the window shows the whole
// screen with that answer in it and the cursor behind the next prompt.
TEST(SmallTerminal, NoticeUntilEnlargedWhileTypingStillCounts) {
  ScratchDirectory scratch;
  TmuxSession tmux(BINSLIDE_BINARY, scratch.path.string(), 70, 20);
  ASSERT_TRUE(tmux.WaitForText("this one is 70x20.")) << tmux.Screen().at(9);
  EXPECT_TRUE(tmux.WaitForText("Waveband Slider needs a window of 80x25;"));
  EXPECT_TRUE(tmux.WaitForText("Enlarge it to see the screen."));
  EXPECT_NE(tmux.ScreenWithColours().find("44m"), std::string::npos) << "not in the screen's blue";
  EXPECT_FALSE(tmux.CursorState().visible);

  const std::uint64_t before = BytesReadBy(tmux.PanePid());
  tmux.SendText("in.raw");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntilTaken(tmux.PanePid(), before + 7));
  EXPECT_TRUE(std::filesystem::exists(scratch.path / "in.raw")) << "the answer did not reach the dialogue";
  EXPECT_TRUE(tmux.WaitForText("this one is 70x20."));

  tmux.Tmux("resize-window -t 0 -x 80 -y 25");
  ASSERT_TRUE(tmux.WaitFor([](const std::vector<std::string>& rows) {
    return rows.size() == 25 && TrimRight(rows[20]) == TrimRight(kWordPrompt);
  })) << tmux.Screen().at(20);
  const std::vector<std::string> rows = tmux.Screen();
  for (int row = 1; row <= 19; ++row) EXPECT_EQ(TrimRight(rows[std::size_t(row - 1)]), kBannerRows[std::size_t(row - 1)]);
  EXPECT_EQ(TrimRight(rows[19]), " Input file: in.raw");
  for (int row = 22; row <= 25; ++row) EXPECT_EQ(TrimRight(rows[std::size_t(row - 1)]), "") << "row " << row;
  const TmuxSession::Cursor cursor = tmux.CursorState();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 21);
  EXPECT_EQ(cursor.column, int(kWordPrompt.size()) + 1);
}

// TERM=dumb: one line instead of the screen, not one escape sequence, the
// terminal's settings untouched, and exit status 1. With the output
// redirected the transcript is the same as under any other TERM.
TEST(PlainTerminal, DumbTerminalGetsOneLineNamingTheCompanion) {
  ScratchDirectory scratch;
  PtyOptions dumb;
  dumb.environment = {"TERM=dumb"};
  dumb.workingDirectory = scratch.path.string();
  PtyTerminal pty;
  ASSERT_TRUE(StartCommandInPty(pty, {BINSLIDE_BINARY}, dumb));
  ASSERT_TRUE(WaitForExit(pty));
  Pump(pty);
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 1);
  EXPECT_EQ(RowText(pty, 1), kRefusal);
  EXPECT_EQ(RowText(pty, 2), "");
  EXPECT_EQ(CursorOf(pty).row, 2);
  EXPECT_EQ(CursorOf(pty).column, 1);
  // The line and its CR LF (the terminal may add a CR of its own): no room
  // for any escape sequence besides.
  EXPECT_LE(pty.bytesReceived, kRefusal.size() + 3);
  EXPECT_TRUE(SameSettings(SlaveSettings(pty), pty.settingsAtStart));
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path)) << "no file may be touched";

  const std::string script = "in.raw\r8\r0\rout.raw\rn5\r ";
  const ProgramResult plain = RunProgramScripted(script, scratch.path.string(), {"TERM=dumb"});
  std::filesystem::remove(scratch.path / "out.raw");
  std::filesystem::remove(scratch.path / "in.raw");
  const ProgramResult colour = RunProgramScripted(script, scratch.path.string(), {"TERM=xterm-256color"});
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_TRUE(plain.output.starts_with(BannerTranscript())) << plain.output.substr(0, 200);
  EXPECT_EQ(plain.output, colour.output);
}
