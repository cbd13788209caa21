// The interactive program ended by signals it does not otherwise use (a
// timer, a CPU-time limit, a user's signal): the terminal is left as it was
// found, and the program still ends by the signal, so the caller's status
// tells it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"

TEST(TerminalEndingSignals, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDirectory scratch;
    PtyTerminal pty;
    PtyOptions options;
    options.workingDirectory = scratch.path.string();
    ASSERT_TRUE(StartCommandInPty(pty, {"/bin/sh", "-c", "ulimit -c 0; exec " BINSLIDE_BINARY}, options));
    ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 2) == "  Waveband Slider V1.0"; }, 30000)) << RowText(pty, 2);
    ASSERT_FALSE(SameSettings(SlaveSettings(pty), pty.settingsAtStart)) << "not in raw mode yet";
    SignalProgram(pty, signal);
    ASSERT_TRUE(WaitForExit(pty));
    EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == signal) << pty.waitStatus;
    Pump(pty);
    EXPECT_TRUE(SameSettings(SlaveSettings(pty), pty.settingsAtStart));
    EXPECT_TRUE(CursorOf(pty).visible);
  }
}
