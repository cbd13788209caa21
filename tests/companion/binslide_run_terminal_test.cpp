// binslide-run at a terminal: refused as input or output, its progress line
// shown only while its job has the terminal's foreground, and cleared with
// the terminal's "^C". Apart from its other tests because they read a
// pseudo-terminal's screen through libvterm, which a cross tree lacks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

// Refused before binslide starts: samples typed at a terminal, or shown on one.
TEST(BinslideRun, TerminalIsNeitherInputNorOutput) {
  for (const auto& [arguments, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-", "out.raw"}, "binslide-run: standard input: cannot read: Is a terminal"},
           {{"in.raw", "-"}, "binslide-run: standard output: cannot write: Is a terminal"},
       }) {
    SCOPED_TRACE(message);
    ScratchDirectory scratch;
    WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(100, 5));
    PtyTerminal pty;
    PtyOptions options;
    options.workingDirectory = scratch.path.string();
    std::vector<std::string> command = {BINSLIDE_RUN_BINARY, "--shift", "1"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(StartCommandInPty(pty, command, options));
    ASSERT_TRUE(WaitForExit(pty));
    EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 1) << pty.waitStatus;
    EXPECT_EQ(RowText(pty, 1), message);
    EXPECT_FALSE(std::filesystem::exists(scratch.File("out.raw")) &&
                 std::filesystem::file_size(scratch.File("out.raw")) > 0);
  }
}

// Ctrl+C at the terminal: the terminal echoes "^C" after the percentage, and
// clearing the percentage must take it too, leaving the row empty for the
// shell's prompt.
namespace {

// A run far longer than any test, started on the pty; true once its
// percentage shows. A smaller file moves the figure on sooner.
bool StartLongRun(PtyTerminal& pty, const ScratchDirectory& scratch,
                  std::uintmax_t inputBytes = std::uintmax_t{8} << 30) {
  WriteWholeFile(scratch.File("in.raw"), {});
  std::filesystem::resize_file(scratch.File("in.raw"), inputBytes);  // sparse
  PtyOptions options;
  options.workingDirectory = scratch.path.string();
  return StartCommandInPty(pty, {BINSLIDE_RUN_BINARY, "-b", "8", "--shift", "1", "in.raw", "out.raw"}, options) &&
         WaitUntil(pty, [&] { return RowText(pty, 1).ends_with("% completed"); }, 30000);
}

}  // namespace

TEST(BinslideRun, CtrlCLeavesNoTraceOfThePercentage) {
  ScratchDirectory scratch;
  PtyTerminal pty;
  ASSERT_TRUE(StartLongRun(pty, scratch)) << RowText(pty, 1);
  SendBytes(pty, "\x03");
  ASSERT_TRUE(WaitForExit(pty, 30000));
  EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == SIGINT) << pty.waitStatus;
  Pump(pty);
  EXPECT_EQ(RowText(pty, 1), "");
  EXPECT_EQ(CursorOf(pty).row, 1);
  EXPECT_EQ(CursorOf(pty).column, 1);
}

// The percentage on a terminal is for the job in the foreground: sent to the
// background (bg, or started with &), it would land in the shell's prompt.
TEST(BinslideRun, PercentageOnATerminalOnlyWhileInTheForeground) {
  ScratchDirectory scratch;
  constexpr std::uintmax_t kInputBytes = std::uintmax_t{512} << 20;  // sparse
  WriteWholeFile(scratch.File("in.raw"), {});
  std::filesystem::resize_file(scratch.File("in.raw"), kInputBytes);
  const auto outputBytes = [&] {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(scratch.File("out.raw"), error);
    return error ? 0 : size;
  };
  PtyTerminal pty;
  PtyOptions options;
  options.workingDirectory = scratch.path.string();
  ASSERT_TRUE(StartCommandInPty(pty, {BINSLIDE_RUN_BINARY, "-b", "8", "--shift", "1", "in.raw", "out.raw"}, options));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1).ends_with("% completed"); }, 30000)) << RowText(pty, 1);

  PutProgramInForeground(pty, false);
  // A figure on its way when the foreground moved may still arrive.
  std::uintmax_t from = outputBytes();
  ASSERT_TRUE(WaitUntil(pty, [&] { return outputBytes() >= from + kInputBytes / 100; }, 60000));
  const std::size_t bytesBefore = pty.bytesReceived;
  from = outputBytes();
  ASSERT_TRUE(WaitUntil(pty, [&] { return outputBytes() >= from + kInputBytes * 3 / 100; }, 60000));
  Pump(pty);
  EXPECT_EQ(pty.bytesReceived, bytesBefore) << "the percentage was written from the background";

  PutProgramInForeground(pty, true);
  EXPECT_TRUE(WaitUntil(pty, [&] { return pty.bytesReceived > bytesBefore; }, 30000)) << "no percentage once back";
  SignalProgram(pty, SIGTERM);
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == SIGTERM) << pty.waitStatus;
}

// Ctrl+Z: the shell writes its "Stopped" line where the cursor stands, so the
// percentage leaves its row before the job stops, and comes back with the
// next figure once the job goes on.
TEST(BinslideRun, CtrlZTakesThePercentageOffItsRow) {
  ScratchDirectory scratch;
  PtyTerminal pty;
  // 2 GiB: a figure every 20 MiB, some seconds of the run in the release
  // tree, far more under the sanitizers.
  ASSERT_TRUE(StartLongRun(pty, scratch, std::uintmax_t{2} << 30)) << RowText(pty, 1);
  SendBytes(pty, "\x1a");
  ASSERT_TRUE(WaitUntil(pty, [&] { return ProgramStopped(pty); }));
  Pump(pty);
  EXPECT_EQ(RowText(pty, 1), "");  // the terminal's "^Z" went with the figure
  EXPECT_EQ(CursorOf(pty).column, 1);
  ::kill(-pty.program, SIGCONT);  // fg: the whole job, binslide too
  EXPECT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1).ends_with("% completed"); }, 30000)) << RowText(pty, 1);
  SignalProgram(pty, SIGTERM);
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == SIGTERM) << pty.waitStatus;
}
