// The built program on a pseudo-terminal (libvterm) while it processes a file:
// the screen a long run leaves, a resize during the run, a file-size limit,
// a kill with the transcript redirected, and a run stopped, continued in the
// background and brought back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/support/expected_screens.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"

namespace {

constexpr int kAnsiBlue = 4, kAnsiLightGrey = 7;
std::string ScreenText(const PtyTerminal& pty) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += RowText(pty, row) + "\n";
  return text;
}

bool ShowsRows(const PtyTerminal& pty, const std::vector<std::string>& rows, int fromRow, int toRow) {
  for (int row = fromRow; row <= toRow; ++row) {
    if (RowText(pty, row) != rows[std::size_t(row - 1)]) return false;
  }
  return true;
}

// Where the autowrap mode stands: text written past column 80 by another
// program goes on in the next row only while it is on.
bool AutowrapIsOn(PtyTerminal& pty) {
  WriteAsAnotherProgram(pty, "\x1b[22;1H" + std::string(85, 'w'));
  WaitUntil(pty, [&] { return RowText(pty, 22).size() == 80; });
  Pump(pty);
  return RowText(pty, 23) == "wwwww";
}

void ExpectGivenBack(PtyTerminal& pty) {
  Pump(pty);
  EXPECT_TRUE(SameSettings(SlaveSettings(pty), pty.settingsAtStart)) << "the terminal's settings were not given back";
  EXPECT_TRUE(CursorOf(pty).visible);
  EXPECT_TRUE(AutowrapIsOn(pty));
}

struct ProgressRun : ::testing::Test {
  ScratchDirectory scratch;
  PtyTerminal pty;

  // The program in the pty, with every answer up to the shift typed. With a
  // transcript name its standard output goes to that file instead.
  bool Start(const std::string& outputName, long fileSizeLimit = -1, const std::string& transcript = "") {
    return StartIn(pty, outputName, fileSizeLimit, transcript);
  }
  bool StartIn(PtyTerminal& pty, const std::string& outputName, long fileSizeLimit = -1,
               const std::string& transcript = "") {
    PtyOptions options;
    options.workingDirectory = scratch.path.string();
    const bool started = StartFunctionInPty(
        pty,
        [fileSizeLimit, transcript] {
          if (fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
          }
          if (!transcript.empty()) ::dup2(::open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
          ::execl(BINSLIDE_BINARY, BINSLIDE_BINARY, static_cast<char*>(nullptr));
          return 127;
        },
        options);
    // Typed once the program reads keys raw (before, the terminal would turn
    // each CR into a line feed).
    const auto readsRaw = [&] {
      return transcript.empty() ? RowText(pty, 20) == " Input file:" : (SlaveSettings(pty).c_lflag & ICANON) == 0;
    };
    if (!started || !WaitUntil(pty, readsRaw)) return false;
    SendBytes(pty, "in.raw\r8\r0\r" + outputName + "\rn100\r");
    return true;
  }
  bool ShowsProgress(const std::string& text) {
    return RowText(pty, 13) == " Processing transform..." && RowText(pty, 15) == text;
  }
};

}  // namespace

// Every block updates the progress line, but the screen a run leaves is the
// one it always was: every row, every cell light grey on blue, the cursor
// behind the prompt; after the key, the terminal's own colours and the
// terminal given back.
TEST_F(ProgressRun, LongRunLeavesTheScreenItAlwaysLeft) {
  WriteWholeFile(scratch.File("in.raw"), SteppedBytes(300 * 4096 + 100, 5));
  ASSERT_TRUE(Start("out.raw"));
  const std::vector<std::string> expected = FinishedScreen("out.raw", "301");
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 18) == expected[17]; }, 60000)) << ScreenText(pty);
  EXPECT_TRUE(ShowsRows(pty, expected, 1, 18)) << ScreenText(pty);
  for (int row = 1; row <= 25; ++row) {
    if (row > 18) {
      EXPECT_EQ(RowText(pty, row), "") << "row " << row;
    }
    for (int column = 1; column <= 80; ++column) {
      const PtyCell cell = CellOf(pty, row, column);
      ASSERT_TRUE(cell.foreground == kAnsiLightGrey && cell.background == kAnsiBlue && !cell.blink)
          << "row " << row << ", column " << column;
    }
  }
  EXPECT_EQ(CursorOf(pty).row, 19);
  EXPECT_EQ(CursorOf(pty).column, 1);
  EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")).size(), 301u * 4096);

  SendBytes(pty, "x");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(pty, row), "") << "row " << row;
  EXPECT_EQ(CellOf(pty, 1, 1).background, -1);
  EXPECT_EQ(CursorOf(pty).row, 1);
  ExpectGivenBack(pty);
}

// A file of a million blocks to the percent (a sparse terabyte): the progress
// line stays at 0 % for far longer than the test runs, so only the program's
// own regular refresh can bring the screen back after a resize.
TEST_F(ProgressRun, ResizeDuringTheRunIsRedrawn) {
  WriteWholeFile(scratch.File("in.raw"), {});
  std::filesystem::resize_file(scratch.File("in.raw"), 1ull << 40);
  ASSERT_TRUE(Start("/dev/null"));
  ASSERT_TRUE(WaitUntil(pty, [&] { return ShowsProgress("   0% completed"); }, 20000)) << RowText(pty, 15);

  // Something else scribbles over the line, then the window shrinks: the
  // notice to enlarge it takes the whole window. Enlarged again, the whole
  // screen is back, and only a whole redraw clears the scribble.
  WriteAsAnotherProgram(pty, "\x1b[15;1Hscribble");
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 15).starts_with("scribble"); }));
  ResizePty(pty, 20, 60);
  EXPECT_TRUE(WaitUntil(pty, [&] {
    for (int row = 1; row <= 20; ++row) {
      if (RowText(pty, row).ends_with(" this one is 60x20.")) return true;
    }
    return false;
  })) << ScreenText(pty);
  ResizePty(pty, 25, 80);
  EXPECT_TRUE(WaitUntil(pty, [&] {
    return ShowsProgress("   0% completed") && RowText(pty, 2) == " Output file: /dev/null" &&
           RowText(pty, 7) == kShiftPrompt + "100";
  })) << ScreenText(pty);

  SignalProgram(pty, SIGTERM);
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == SIGTERM);
  EXPECT_TRUE(ShowsProgress("   0% completed"));
  ExpectGivenBack(pty);
}

// Under a file-size limit the run ends with "Disk full" below the progress
// line of the block that met it, waits for a key and gives the terminal back:
// settings, cursor and autowrap.
TEST_F(ProgressRun, FileSizeLimitReportsDiskFullAndGivesTheTerminalBack) {
  WriteWholeFile(scratch.File("in.raw"), SteppedBytes(200000, 3));
  ASSERT_TRUE(Start("out.raw", 50 * 1024));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 18) == "Hit any key to return to system"; }, 30000))
      << RowText(pty, 15) << "|" << RowText(pty, 16);
  EXPECT_EQ(RowText(pty, 15), "  24% completed");
  EXPECT_TRUE(RowText(pty, 16).starts_with("Disk full in module BINSLIDE at address ")) << RowText(pty, 16);
  EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")).size(), 50u * 1024);
  // The pause throws away keys typed before it waits for one.
  ASSERT_TRUE(WaitUntil(pty, [&] { return SleepsInPoll(pty.program); }));
  SendBytes(pty, "x");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
  ExpectGivenBack(pty);
}

// Keys from the terminal, the transcript to a file, and a kill from outside:
// the ending signal writes the progress texts held since the percentage last
// changed, so the transcript has one for every block begun, as it always had.
TEST_F(ProgressRun, KillWritesTheHeldTranscriptFirst) {
  WriteWholeFile(scratch.File("in.raw"), {});
  std::filesystem::resize_file(scratch.File("in.raw"), 1ull << 40);  // 0 % for far longer than the test
  ASSERT_TRUE(Start("out.raw", -1, scratch.File("transcript.txt")));
  ASSERT_TRUE(WaitUntil(pty, [&] {
    return std::filesystem::exists(scratch.File("out.raw")) && std::filesystem::file_size(scratch.File("out.raw")) >= 50 * 4096;
  }, 20000));
  SignalProgram(pty, SIGTERM);
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == SIGTERM);
  EXPECT_TRUE(SameSettings(SlaveSettings(pty), pty.settingsAtStart));

  const auto bytes = ReadWholeFile(scratch.File("transcript.txt"));
  const std::string transcript(bytes.begin(), bytes.end());
  const std::string progress = "   0% completed";
  const std::string before = " Processing transform...\r\n\r\n";
  const std::size_t first = transcript.find(before);
  ASSERT_NE(first, std::string::npos) << transcript;
  const std::string tail = transcript.substr(first + before.size());
  std::size_t texts = 0;
  while (tail.substr(texts * progress.size(), progress.size()) == progress) ++texts;
  EXPECT_EQ(texts * progress.size(), tail.size()) << "the transcript does not end in whole progress texts";
  // A block's text comes just before its read, so the last one may belong to
  // the block the signal interrupted.
  const std::size_t blocksWritten = std::filesystem::file_size(scratch.File("out.raw")) / 4096;
  EXPECT_TRUE(texts == blocksWritten || texts == blocksWritten + 1) << texts << " texts, " << blocksWritten << " blocks";
}

// kill -TSTP during the run, then bg (the shell takes the terminal, SIGCONT),
// then fg: while in the background the program writes nothing to the terminal
// and changes none of its settings, but stops again as soon as it would draw;
// in the foreground it takes the terminal back (raw again), redraws the whole
// screen and goes on with the run. The run is one that stays at 0 % for far
// longer than the test, so that no timing of the machine's can let it end
// between two of the test's steps; other tests see runs to their end.
TEST_F(ProgressRun, ContinuedInTheBackgroundStaysOffTheTerminalUntilBroughtBack) {
  WriteWholeFile(scratch.File("in.raw"), {});
  std::filesystem::resize_file(scratch.File("in.raw"), 1ull << 40);  // sparse
  ASSERT_TRUE(Start("/dev/null"));
  ASSERT_TRUE(WaitUntil(pty, [&] { return ShowsProgress("   0% completed"); }, 20000)) << RowText(pty, 15);

  SignalProgram(pty, SIGTSTP);
  ASSERT_TRUE(WaitUntil(pty, [&] { return pty.stops == 1; }));
  EXPECT_EQ(pty.lastStopSignal, SIGTSTP);
  PutProgramInForeground(pty, false);  // the shell has the terminal, and draws its own screen
  WriteAsAnotherProgram(pty, "\x1b[H\x1b[2J$ bg\r\n");
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "$ bg" && RowText(pty, 13).empty(); }));
  const std::size_t bytesBefore = pty.bytesReceived;

  SignalProgram(pty, SIGCONT);
  ASSERT_TRUE(WaitUntil(pty, [&] { return pty.stops == 2; })) << "the program did not stop again in the background";
  EXPECT_EQ(pty.lastStopSignal, SIGTTOU);
  Pump(pty);
  EXPECT_EQ(pty.bytesReceived, bytesBefore) << "the program wrote to the terminal while in the background";
  EXPECT_TRUE(SameSettings(SlaveSettings(pty), pty.settingsAtStart)) << "settings changed from the background";
  EXPECT_EQ(RowText(pty, 1), "$ bg");

  PutProgramInForeground(pty, true);  // fg: the foreground, and SIGCONT for the stopped job
  SignalProgram(pty, SIGCONT);
  std::vector<std::string> expected = FinishedScreen("/dev/null", "268435457");
  expected[14] = "   0% completed";
  ASSERT_TRUE(WaitUntil(pty, [&] { return ShowsRows(pty, expected, 1, 15); }, 20000)) << ScreenText(pty);
  EXPECT_EQ(SlaveSettings(pty).c_lflag & (ICANON | ECHO), 0u) << "the terminal was not taken back raw";
  // Still running, in the foreground: it neither ends nor stops again.
  EXPECT_FALSE(WaitForExit(pty, 200));
  EXPECT_EQ(pty.stops, 2);

  SignalProgram(pty, SIGTERM);
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == SIGTERM);
  ExpectGivenBack(pty);
}

// A key typed while the file is processed waits in the keyboard buffer, as on
// a PC, and answers "Press any key to exit..." once the last block is done:
// the run then ends by itself. Ctrl+C is such a key, as it is no signal here.
// Ctrl+Break (Ctrl+Shift+Del on a terminal) is taken from the buffer and
// thrown away, so the program still waits for a key. The program is stopped
// while the keys are typed, so that they surely come while it computes.
// The input is sparse, and long enough for the test to stop the run in the
// middle, in the optimised tree and in the sanitizer tree (where a block
// costs about 70 times as much).
TEST_F(ProgressRun, KeyTypedWhileProcessingAnswersTheLastQuestion) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kBlocks = 2500;
#else
  constexpr int kBlocks = 20000;
#endif
  struct Case {
    const char* name;
    std::string typed;
    bool endsTheWait;
  };
  const Case cases[] = {
      {"a letter", "x", true},
      {"Ctrl+C", "\x03", true},
      {"Ctrl+Break", "\x1b[3;6~", false},
  };
  WriteWholeFile(scratch.File("in.raw"), {});
  std::filesystem::resize_file(scratch.File("in.raw"), std::uintmax_t(kBlocks) * 4096);
  const std::vector<std::string> expected = FinishedScreen("/dev/null", std::to_string(kBlocks + 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal run;
    ASSERT_TRUE(StartIn(run, "/dev/null"));
    ASSERT_TRUE(WaitUntil(run, [&] { return RowText(run, 13) == " Processing transform..."; }, 20000));
    SignalProgram(run, SIGSTOP);
    ASSERT_TRUE(WaitUntil(run, [&] { return ProgramStopped(run); }));
    Pump(run);
    ASSERT_EQ(RowText(run, 18), "") << "the run was over before a key could come during it";
    SendBytes(run, c.typed);
    SignalProgram(run, SIGCONT);

    ASSERT_TRUE(WaitUntil(run, [&] { return run.ended || RowText(run, 18) == expected[17]; }, 60000));
    if (c.endsTheWait) {
      ASSERT_TRUE(WaitForExit(run)) << "the key typed during the run did not answer the last question";
    } else {
      ASSERT_TRUE(WaitUntil(run, [&] { return run.ended || SleepsInPoll(run.program); }));
      Pump(run);
      ASSERT_FALSE(run.ended) << "the key typed during the run answered the last question";
      EXPECT_TRUE(ShowsRows(run, expected, 1, 18));
      SendBytes(run, "x");
      ASSERT_TRUE(WaitForExit(run));
    }
    EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0);
    ExpectGivenBack(run);
  }
}
