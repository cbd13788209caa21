// binslide-run on a terminal: its percentage, shown only while its job has
// the terminal's foreground. Apart from its other tests because it reads the
// screen of a pseudo-terminal through libvterm, which a cross tree lacks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"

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
