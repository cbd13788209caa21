// The endings of a run: the exact report bytes, the failure location, the
// message table, the files closed, and the NO87 announcement.
#include "app/program_ending.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <unistd.h>

#include "tests/support/console_fixture.h"
#include "tests/support/scratch_files.h"

namespace {

// EndingOf turns the raised error into a returned value, so a test can inspect its location or
// pass it on to FinishRun.
RunTimeError Raised(int number) {
  return EndingOf([number] { RaiseRunTimeError(number); });
}

}  // namespace

TEST(ProgramEnding, ReportIsOneLineBetweenLineEnds) {
  PipedConsole stream;
  PrintText(stream.console, "typed");
  const RunTimeError error = Raised(ErrorNumber::DiskFull);
  FileChannels files;
  // A run-time error still gives exit status 0. The report supplies its own leading line end
  // because "typed" left the cursor in mid-line.
  EXPECT_EQ(FinishRun(stream.console, files, error), 0);
  // The expected address is computed from the same error.where, so moving code in this file does
  // not break the comparison.
  EXPECT_EQ(stream.Written(), "typed\r\nDisk full in module BINSLIDE at address " + FailureLocation(error.where) +
                                  "\r\n");
}

TEST(ProgramEnding, BreakIsWrittenRightBehindTheAnswer) {
  PipedConsole stream;
  PrintText(stream.console, " Input file: ab");
  FileChannels files;
  // A break carries no error number or location, and the expected text has no line end on either
  // side of it.
  EXPECT_EQ(FinishRun(stream.console, files, RunTimeError{EndingKind::Break, 0, {}}), 0);
  EXPECT_EQ(stream.Written(), " Input file: ab*Break*");
}

TEST(ProgramEnding, NormalEndWritesNothingAndClosesEveryFile) {
  ScratchDirectory scratch;
  PipedConsole stream;
  FileChannels files;
  OpenBinary(files, scratch.File("a.raw"), 1);
  OpenBinary(files, scratch.File("b.raw"), 2);
  // An answer of 3 proves that channels 1 and 2 are both taken, so the 1 after FinishRun cannot
  // come from files that never opened.
  EXPECT_EQ(LowestFreeChannel(files), 3);
  EXPECT_EQ(FinishRun(stream.console, files, RunTimeError{EndingKind::Normal, 0, {}}), 0);
  EXPECT_EQ(LowestFreeChannel(files), 1);
  EXPECT_EQ(stream.Written(), "");
}

TEST(ProgramEnding, MessagesAndUnprintableErrors) {
  EXPECT_STREQ(ErrorMessage(ErrorNumber::Overflow), "Overflow");
  EXPECT_STREQ(ErrorMessage(ErrorNumber::PathFileAccessError), "Path/File access error");
  EXPECT_STREQ(ErrorMessage(ErrorNumber::InputPastEndOfFile), "Input past end of file");
  for (int number : {1, 4, 8, 100, 254, 255}) EXPECT_STREQ(ErrorMessage(number), "Unprintable error") << number;
  // rfind with position 0 matches only at the very start, which makes this a prefix test that
  // leaves the address open.
  EXPECT_EQ(ReportLine(Raised(200)).rfind("Unprintable error in module BINSLIDE at address ", 0), 0u);
}

TEST(ProgramEnding, FailureLocationIsFixedPerCallSite) {
  // Raised() has one call site of RaiseRunTimeError, so every error it makes
  // names the same place; two other statements name two other places.
  const std::string location = FailureLocation(Raised(5).where);
  EXPECT_TRUE(std::regex_match(location, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << location;
  // Errors 5 and 61 share one location, so the number plays no part in it.
  EXPECT_EQ(FailureLocation(Raised(61).where), location);
  // current() records the place where it is written, so these must stay two separate calls; a
  // shared helper would yield equal locations.
  const auto here = std::source_location::current();
  const auto there = std::source_location::current();
  EXPECT_NE(FailureLocation(here), FailureLocation(there));
  EXPECT_NE(FailureLocation(here), location);
}

TEST(ProgramEnding, NO87ValueIsAnnouncedUnlessBlank) {
  struct Case {
    const char* value;
    std::string expected;
  };
  // Null stands for an unset variable. Leading blanks are dropped but inner ones stay: "  80287
  // emulated" becomes "80287 emulated" plus a line end.
  const Case cases[] = {
      {nullptr, ""}, {"", ""}, {"    ", ""}, {"  80287 emulated", "80287 emulated\r\n"}, {"x", "x\r\n"}};
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    AnnounceSoftwareFloatingPoint(fds[1], c.value);
    ::close(fds[1]);
    // The write end must be closed by now: for the blank values the pipe is empty, and a read
    // would otherwise wait instead of meeting end of file.
    const std::string text = DrainPipe(fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(text, c.expected) << (c.value ? c.value : "(unset)");
  }
}
