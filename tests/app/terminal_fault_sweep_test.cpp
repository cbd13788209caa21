// A whole run in a pseudo-terminal, failing each of its calls in turn through
// the injected system calls: a failing file call ends the run with its report
// and the error pause, a lost screen refresh is made good by the next one, a
// terminal that cannot take bytes for a moment is waited for, and every run
// ends with exit status 0 and the terminal given back as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "tests/support/injected_system_calls.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

struct TerminalRun {
  bool ended = false;
  int waitStatus = -1;
  bool settingsGivenBack = false;
  bool cursorVisible = false;
  std::string screen;  // every row, one line each
  std::optional<std::vector<std::uint8_t>> output;
  std::vector<SystemCall> calls;  // the kinds of the calls the program made
};

std::string ScreenText(const PtyTerminal& pty) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += RowText(pty, row) + "\n";
  return text;
}

bool Shows(const PtyTerminal& pty, const std::string& text) { return ScreenText(pty).find(text) != std::string::npos; }

// The whole run typed into a pseudo-terminal, under the given plans.
struct TerminalRunner {
  ScratchDirectory scratch;

  TerminalRunner() { WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(10000, 43)); }

  TerminalRun Start(const std::vector<FaultPlan>& plans) {
    std::filesystem::remove(scratch.File("out.raw"));
    const std::string callList = scratch.File("calls");
    PtyTerminal pty;
    PtyOptions options;
    options.workingDirectory = scratch.path.string();
    TerminalRun run;
    const bool started = StartFunctionInPty(
        pty,
        [&] {
          StartInjecting(plans);
          const int status = RunProgram(0, 1, nullptr, FastestEngineKind());
          std::ofstream list(callList);
          for (const RecordedCall& call : StopInjecting()) list << int(call.kind) << "\n";
          return status;
        },
        options);
    if (!started) {
      ADD_FAILURE() << "no pty";
      return run;
    }
    // Typed once the first question shows: the terminal is in raw mode then,
    // so each CR arrives as Enter (before, the line discipline turns it into LF).
    WaitUntil(pty, [&] { return pty.ended || Shows(pty, " Input file:"); });
    SendBytes(pty, "in.raw\r8\r4\rout.raw\ry100\r");
    // Both endings wait for a key; the error pause throws away keys typed
    // before it, so the key is given until the program takes it.
    WaitUntil(pty, [&] {
      return pty.ended || Shows(pty, "Press any key to exit...") || Shows(pty, "Hit any key to return to system");
    });
    run.screen = ScreenText(pty);
    for (int attempt = 0; attempt < 100 && !pty.ended; ++attempt) {
      SendBytes(pty, "x");
      WaitUntil(pty, [&] { return pty.ended; }, 100);
    }
    run.ended = WaitForExit(pty);
    run.waitStatus = pty.waitStatus;
    run.settingsGivenBack = SameSettings(SlaveSettings(pty), pty.settingsAtStart);
    run.cursorVisible = CursorOf(pty).visible;
    if (std::filesystem::exists(scratch.File("out.raw"))) run.output = ReadWholeFile(scratch.File("out.raw"));
    std::ifstream list(callList);
    for (int kind; list >> kind;) run.calls.push_back(SystemCall(kind));
    return run;
  }
};

// The sweep is dealt out over a few shards, which the test runner can run
// side by side: shard k fails the calls k + 1, k + 1 + kShards, ...
constexpr int kShards = 4;

struct TerminalFaults : ::testing::TestWithParam<int> {
  TerminalRunner runner;
};

bool ExitedWithZero(const TerminalRun& run) {
  return run.ended && WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0;
}

}  // namespace

TEST_P(TerminalFaults, FailingAnyOneCallEndsTheRunAndGivesTheTerminalBack) {
  const TerminalRun undisturbed = runner.Start({});
  ASSERT_TRUE(ExitedWithZero(undisturbed)) << undisturbed.screen;
  ASSERT_NE(undisturbed.screen.find("100% completed"), std::string::npos) << undisturbed.screen;
  ASSERT_TRUE(undisturbed.output.has_value());
  const std::size_t total = undisturbed.calls.size();
  ASSERT_GT(total, 20u);

  for (std::size_t n = 1 + std::size_t(GetParam()); n <= total; n += kShards) {
    const SystemCall kind = undisturbed.calls[n - 1];
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(total) + ": " + SystemCallName(kind));
    const TerminalRun run = runner.Start({{std::nullopt, n, InjectedEffect::Fail, EIO}});
    EXPECT_TRUE(ExitedWithZero(run)) << run.screen;
    EXPECT_TRUE(run.settingsGivenBack);
    // The run's last call writes what gives the terminal back its cursor; a
    // terminal that refuses those bytes cannot be given it by any other.
    if (n != total) {
      EXPECT_TRUE(run.cursorVisible);
    }
    if (IsFileCall(kind)) {
      EXPECT_NE(run.screen.find("Device I/O error in module BINSLIDE at address "), std::string::npos) << run.screen;
      EXPECT_NE(run.screen.find("Hit any key to return to system"), std::string::npos) << run.screen;
      continue;
    }
    // A refresh that did not reach the terminal is sent whole by the next.
    EXPECT_EQ(run.screen, undisturbed.screen);
    EXPECT_EQ(run.output, undisturbed.output);
    // A terminal that is full for a moment is waited for, and nothing is lost.
    const TerminalRun waited = runner.Start({{std::nullopt, n, InjectedEffect::Fail, EAGAIN}});
    EXPECT_TRUE(ExitedWithZero(waited)) << waited.screen;
    EXPECT_TRUE(waited.settingsGivenBack);
    EXPECT_TRUE(waited.cursorVisible);
    EXPECT_EQ(waited.screen, undisturbed.screen);
    EXPECT_EQ(waited.output, undisturbed.output);
    EXPECT_EQ(std::count(waited.calls.begin(), waited.calls.end(), SystemCall::ConsolePoll), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, TerminalFaults, ::testing::Range(0, kShards));

TEST(TerminalFaultsEverywhere, InterruptedCallsAndShortWritesChangeNothing) {
  TerminalRunner runner;
  const TerminalRun undisturbed = runner.Start({});
  ASSERT_TRUE(ExitedWithZero(undisturbed)) << undisturbed.screen;
  const FaultPlan interruptEvery{std::nullopt, 0, InjectedEffect::Interrupt, 0};
  const FaultPlan shortenEvery{std::nullopt, 0, InjectedEffect::Short, 0};
  const std::vector<std::vector<FaultPlan>> disturbances = {
      {interruptEvery}, {shortenEvery}, {interruptEvery, shortenEvery}};
  for (const auto& plans : disturbances) {
    const TerminalRun run = runner.Start(plans);
    EXPECT_GT(run.calls.size(), undisturbed.calls.size() * 3 / 2);
    EXPECT_TRUE(ExitedWithZero(run)) << run.screen;
    EXPECT_TRUE(run.settingsGivenBack);
    EXPECT_TRUE(run.cursorVisible);
    EXPECT_EQ(run.screen, undisturbed.screen);
    EXPECT_EQ(run.output, undisturbed.output);
  }
}
