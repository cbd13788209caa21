// The endings of a run: the exact report bytes, the files closed, and the
// NO87 announcement (the messages and the failure location are
// tests/runtime/run_time_errors_test.cpp's).
#include "app/program_ending.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/console_fixture.h"
#include "tests/support/scratch_files.h"

namespace {

// The error comes from an actual raise, not a hand-built value, so its where field holds a
// location for the report to print.
RunTimeError Raised(int number) {
  return EndingOf([number] { RaiseRunTimeError(number); });
}

}  // namespace

TEST(ProgramEnding, ReportIsOneLineBetweenLineEnds) {
  PipedConsole stream;
  // Output stops in mid-line here, so the report has to supply its own CR LF in front as well as
  // behind.
  PrintText(stream.console, "typed");
  const RunTimeError error = Raised(ErrorNumber::DiskFull);
  FileChannels files;
  EXPECT_EQ(FinishRun(stream.console, files, error), 0);
  // The address is formatted from the same error's location, so the test depends on no fixed
  // address.
  EXPECT_EQ(stream.Written(), "typed\r\nDisk full in module BINSLIDE at address " + FailureLocation(error.where) +
                                  "\r\n");
}

TEST(ProgramEnding, BreakIsWrittenRightBehindTheAnswer) {
  PipedConsole stream;
  PrintText(stream.console, " Input file: ab");
  FileChannels files;
  // Unlike an error report, a break adds no line end on either side.
  EXPECT_EQ(FinishRun(stream.console, files, RunTimeError{EndingKind::Break, 0, {}}), 0);
  EXPECT_EQ(stream.Written(), " Input file: ab*Break*");
}

TEST(ProgramEnding, NormalEndWritesNothingAndClosesEveryFile) {
  ScratchDirectory scratch;
  PipedConsole stream;
  FileChannels files;
  OpenBinary(files, scratch.File("a.raw"), 1);
  OpenBinary(files, scratch.File("b.raw"), 2);
  EXPECT_EQ(LowestFreeChannel(files), 3);
  EXPECT_EQ(FinishRun(stream.console, files, RunTimeError{EndingKind::Normal, 0, {}}), 0);
  // Channels 1 and 2 were taken, which made 3 the lowest free; 1 is free again once FinishRun
  // returns.
  EXPECT_EQ(LowestFreeChannel(files), 1);
  EXPECT_EQ(stream.Written(), "");
}

TEST(ProgramEnding, NO87ValueIsAnnouncedUnlessBlank) {
  struct Case {
    const char* value;
    std::string expected;
  };
  // A null value stands for an unset variable; leading blanks are dropped, so "  80287 emulated"
  // prints from the 8.
  const Case cases[] = {
      {nullptr, ""}, {"", ""}, {"    ", ""}, {"  80287 emulated", "80287 emulated\r\n"}, {"x", "x\r\n"}};
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    AnnounceSoftwareFloatingPoint(fds[1], c.value);
    ::close(fds[1]);
    // With the write end closed, reading can meet end of file instead of blocking on an empty
    // pipe.
    const std::string text = DrainPipe(fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(text, c.expected) << (c.value ? c.value : "(unset)");
  }
}
