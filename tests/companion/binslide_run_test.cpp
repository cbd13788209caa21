// binslide-run from the command line: exit status, message and output file
// of each kind of invocation, the output compared with what binslide itself
// writes for the same answers; and the transcript reader on real transcripts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <regex>

#include "companion/run_driver.h"
#include "tests/support/program_runner.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

// What the scratch directory holds besides in.raw (10000 bytes).
enum class Setup {
  Plain,
  StaleOutput,         // out.raw of 50000 bytes, for binslide-run only
  StaleOutputForBoth,  // the same, also where binslide runs alone
  HardLink,            // link.raw, a second name of in.raw
};

struct Invocation {
  std::string what;
  std::vector<std::string> arguments;
  int status;
  std::string errors;          // a pattern for all of standard error
  std::string programAnswers = {};  // exit 0: the answers that give binslide the same job
  std::string comparedFile = {};    // exit 0: the file compared with binslide's
  Setup setup = Setup::Plain;
};

void Prepare(const ScratchDirectory& scratch, Setup setup, bool forBinslideRun) {
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(10000, 16));
  if (setup == Setup::StaleOutputForBoth || (setup == Setup::StaleOutput && forBinslideRun)) {
    WriteWholeFile(scratch.File("out.raw"), std::vector<std::uint8_t>(50000, 0x5A));
  }
  if (setup == Setup::HardLink) std::filesystem::create_hard_link(scratch.File("in.raw"), scratch.File("link.raw"));
}

// Every name in the directory with its size.
std::map<std::string, std::uintmax_t> Listing(const ScratchDirectory& scratch) {
  std::map<std::string, std::uintmax_t> listing;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
    listing[entry.path().filename().string()] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  return listing;
}

const std::string kUsage = R"( \(see binslide-run --help\)
)";
const std::string kReportAddress = " in module BINSLIDE at address [0-9A-F]{4}:[0-9A-F]{4}\n";
const std::string kLongestName(255, 'n');
const std::string kTooLongName = "\xC3\xA9" + std::string(254, 'n');  // 255 characters, 256 bytes

}  // namespace

TEST(BinslideRun, EachKindOfInvocationGivesItsStatusMessageAndOutput) {
  const Invocation invocations[] = {
      // Complete runs: the output is binslide's own for the same answers.
      {"8-bit words", {"--bits", "8", "--shift", "100", "in.raw", "out.raw"}, 0, "",
       "in.raw\r8\r0\rout.raw\rn100\r.", "out.raw"},
      {"16 bits by default, short and joined forms, quiet",
       {"-q", "--shift=-2047", "in.raw", "out.raw"}, 0, "", "in.raw\r16\r0\rout.raw\rn-2047\r.", "out.raw"},
      {"the header kept", {"-kb4", "--skip", "1023", "--shift", "2047", "in.raw", "out.raw"}, 0, "",
       "in.raw\r4\r1023\rout.raw\ry2047\r.", "out.raw"},
      {"the header dropped", {"-b2", "--skip", "1023", "--shift", "7", "in.raw", "out.raw"}, 0, "",
       "in.raw\r2\r1023\rout.raw\rn7\r.", "out.raw"},
      {"kept with nothing to skip", {"-k", "--bits", "8", "--shift", "3", "in.raw", "out.raw"}, 0, "",
       "in.raw\r8\r0\rout.raw\rn3\r.", "out.raw"},
      {"a stale output is emptied first", {"-b", "8", "--shift", "5", "in.raw", "out.raw"}, 0, "",
       "in.raw\r8\r0\rout.raw\rn5\r.", "out.raw", Setup::StaleOutput},
      {"--no-truncate keeps its tail", {"--no-trunc", "-b", "8", "--shift", "5", "in.raw", "out.raw"}, 0, "",
       "in.raw\r8\r0\rout.raw\rn5\r.", "out.raw", Setup::StaleOutputForBoth},
      {"input and output the same name", {"-b", "8", "--shift", "100", "in.raw", "in.raw"}, 0, "",
       "in.raw\r8\r0\rin.raw\rn100\r.", "in.raw"},
      {"input and output the same file by two names", {"-b", "8", "--shift", "100", "in.raw", "link.raw"}, 0, "",
       "in.raw\r8\r0\rlink.raw\rn100\r.", "in.raw", Setup::HardLink},
      {"a name of 255 bytes, options after the names, -- before a name",
       {"in.raw", "--shift", "1", "--", kLongestName}, 0, "", "in.raw\r16\r0\r" + kLongestName + "\rn1\r.",
       kLongestName},
      {"a name outside code page 437 passes as it stands", {"--shift", "9", "in.raw", "\xE2\x82\xAC.raw"}, 0, "",
       "in.raw\r16\r0\r\xE2\x82\xAC.raw\rn9\r.", "\xE2\x82\xAC.raw"},

      // Bad command lines: nothing is run, nothing is touched.
      {"shift too high", {"--shift", "2048", "in.raw", "out.raw"}, 2,
       "binslide-run: --shift takes a whole number of bins from -2047 to 2047, not '2048'" + kUsage},
      {"shift too low", {"--shift=-2048", "in.raw", "out.raw"}, 2,
       "binslide-run: --shift takes a whole number of bins from -2047 to 2047, not '-2048'" + kUsage},
      {"shift not whole", {"--shift", "1.5", "in.raw", "out.raw"}, 2,
       "binslide-run: --shift takes a whole number of bins from -2047 to 2047, not '1.5'" + kUsage},
      {"skip too high", {"--skip", "1024", "--shift", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: --skip takes a whole number of bytes from 0 to 1023, not '1024'" + kUsage},
      {"skip negative", {"--skip", "-1", "--shift", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: --skip takes a whole number of bytes from 0 to 1023, not '-1'" + kUsage},
      {"word length not in the list", {"-b", "12", "--shift", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: --bits takes 2, 4, 8 or 16, not '12'" + kUsage},
      {"no shift", {"in.raw", "out.raw"}, 2, "binslide-run: --shift is required" + kUsage},
      {"no output", {"--shift", "1", "in.raw"}, 2, "binslide-run: the OUTPUT file name is missing" + kUsage},
      {"a third name", {"--shift", "1", "in.raw", "out.raw", "x"}, 2,
       "binslide-run: one INPUT and one OUTPUT file name, not also 'x'" + kUsage},
      {"no value", {"in.raw", "out.raw", "--shift"}, 2, "binslide-run: option --shift needs a value" + kUsage},
      {"unknown option", {"--shfit", "1", "in.raw", "out.raw"}, 2, "binslide-run: unknown option '--shfit'" + kUsage},
      {"unknown short option", {"-x", "--shift", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: unknown option '-x'" + kUsage},
      {"ambiguous prefix", {"--s", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: option '--s' is ambiguous \\(--skip, --shift\\)" + kUsage},
      {"a flag given a value", {"--quiet=yes", "--shift", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: option --quiet takes no value" + kUsage},
      {"a name binslide refuses", {"--shift", "1", "in.raw", "a+b.raw"}, 2,
       "binslide-run: the output file name holds '\\+', which binslide refuses in a file name" + kUsage},
      {"a control byte, an editing key", {"--shift", "1", "in.raw", "a\x08" "b.raw"}, 2,
       "binslide-run: the output file name holds the control character 0x08, which binslide would not take "
       "as part of a name" + kUsage},
      {"a line feed", {"--shift", "1", "in\n.raw", "out.raw"}, 2,
       "binslide-run: the input file name holds the control character 0x0A, which binslide would not take "
       "as part of a name" + kUsage},
      {"a name longer than an answer", {"--shift", "1", "in.raw", kTooLongName}, 2,
       "binslide-run: the output file name is 256 bytes long; binslide reads at most 255" + kUsage},
      {"an empty name", {"--shift", "1", "", "out.raw"}, 2, "binslide-run: the input file name is empty" + kUsage},
      {"a bad argument leaves a stale output alone", {"--shift", "4000", "in.raw", "out.raw"}, 2,
       "binslide-run: --shift takes a whole number of bins from -2047 to 2047, not '4000'" + kUsage, "", "",
       Setup::StaleOutput},

      // Runs that fail: the reason, or binslide's report, and status 1.
      {"a missing input is not created", {"--shift", "1", "missing.raw", "out.raw"}, 1,
       "binslide-run: missing.raw: cannot read: No such file or directory\n"},
      {"a directory as input", {"--shift", "1", ".", "out.raw"}, 1, "binslide-run: \\.: cannot read: Is a directory\n"},
      {"a full disk", {"--shift", "1", "in.raw", "/dev/full"}, 1, "binslide-run: Disk full" + kReportAddress},
      {"a missing directory", {"--shift", "1", "in.raw", "no/out.raw"}, 1,
       "binslide-run: Path not found" + kReportAddress},
  };
  for (const Invocation& invocation : invocations) {
    SCOPED_TRACE(invocation.what);
    ScratchDirectory scratch;
    Prepare(scratch, invocation.setup, true);
    const auto before = Listing(scratch);
    std::vector<std::string> command = {BINSLIDE_RUN_BINARY};
    command.insert(command.end(), invocation.arguments.begin(), invocation.arguments.end());
    const CommandResult result = RunCommand(command, scratch.path);

    EXPECT_EQ(result.exitStatus, invocation.status);
    EXPECT_TRUE(std::regex_match(result.errors, std::regex(invocation.errors))) << result.errors;
    EXPECT_EQ(result.output, "");
    if (invocation.status != 0) {
      EXPECT_EQ(Listing(scratch), before);
      continue;
    }
    ScratchDirectory alone;
    Prepare(alone, invocation.setup, false);
    const auto program = RunProgramScripted(invocation.programAnswers, alone.path);
    ASSERT_EQ(program.exitStatus, 0);
    EXPECT_TRUE(program.output.ends_with(" Press any key to exit...\r\n\r\n"));
    EXPECT_EQ(ReadWholeFile(scratch.File(invocation.comparedFile)), ReadWholeFile(alone.File(invocation.comparedFile)));
  }
}

// binslide ignores a closed transcript pipe, so a binslide-run ended from
// outside (Ctrl+C, kill, a closed terminal) must end it too, and then end by
// the same signal, for the caller's status to tell the stop.
TEST(BinslideRun, SignalThatEndsItEndsBinslideToo) {
  using namespace std::chrono_literals;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDirectory scratch;
    // Sparse and far longer than the run gets through before the signal.
    WriteWholeFile(scratch.File("in.raw"), {});
    std::filesystem::resize_file(scratch.File("in.raw"), std::uintmax_t{8} << 30);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      for (const int caught : {SIGTERM, SIGINT, SIGHUP}) std::signal(caught, SIG_DFL);
      const int nothing = ::open("/dev/null", O_RDWR);
      ::dup2(nothing, STDIN_FILENO);
      ::dup2(nothing, STDOUT_FILENO);
      ::dup2(nothing, STDERR_FILENO);
      if (::chdir(scratch.path.c_str()) != 0) ::_exit(126);
      ::execl(BINSLIDE_RUN_BINARY, BINSLIDE_RUN_BINARY, "--shift", "1", "in.raw", "out.raw", nullptr);
      ::_exit(127);
    }
    // Once blocks are written, binslide is in its block loop.
    const auto written = [&] {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(scratch.File("out.raw"), error);
      return !error && size > 0;
    };
    for (int wait = 0; wait < 1000 && !written(); ++wait) std::this_thread::sleep_for(10ms);
    pid_t program = 0;
    std::ifstream(std::filesystem::path("/proc") / std::to_string(run) / "task" / std::to_string(run) / "children") >>
        program;
    ASSERT_GT(program, 0);
    ::kill(run, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    bool programGone = false;
    for (int wait = 0; wait < 200 && !programGone; ++wait) {
      programGone = ::kill(program, 0) != 0 && errno == ESRCH;
      if (!programGone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(programGone);
    if (!programGone) ::kill(program, SIGKILL);
  }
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

TEST(BinslideRun, HelpAndVersionGoToStandardOutput) {
  ScratchDirectory scratch;
  const CommandResult help = RunCommand({BINSLIDE_RUN_BINARY, "--shift", "1", "--help", "--bogus"}, scratch.path);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.output.starts_with("Usage: binslide-run [OPTION]... --shift S INPUT OUTPUT\n")) << help.output;
  EXPECT_EQ(help.errors, "");
  const CommandResult version = RunCommand({BINSLIDE_RUN_BINARY, "-V"}, scratch.path);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output, "binslide-run (Waveband Slider) 1.0\n");
}

TEST(BinslideRun, ProgramNamedByTheEnvironmentIsRun) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(100, 1));
  const CommandResult result = RunCommand({BINSLIDE_RUN_BINARY, "--shift", "1", "in.raw", "out.raw"}, scratch.path,
                                          {"BINSLIDE_PROGRAM=" + scratch.File("no-such-binslide")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "binslide-run: cannot run " + scratch.File("no-such-binslide") + ": No such file or directory\n");
}

// Fed one byte at a time, so that every figure and every line is split
// across reads somewhere; the names carry text like the transcript's own.
TEST(BinslideRun, TranscriptReaderFindsProgressAndTheEnd) {
  struct Case {
    std::string answers;
    std::vector<int> figures;
    bool complete;
    std::string report;
  };
  const Case cases[] = {
      {"in.raw\r8\r0\r5% completed\rn1\r.", {0, 33, 66, 100}, true, ""},
      {"in.raw\r2\r0\r Press any key to exit...\rn1\r.", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, true, ""},
      {"in.raw\r8\r0\r/dev/full\rn1\r.", {0}, false, "Disk full in module BINSLIDE at address "},
      {"in.raw\r8\r0\rout.raw\rn12\003", {}, false, "*Break*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    ScratchDirectory scratch;
    WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(10000, 2));
    const auto program = RunProgramScripted(c.answers, scratch.path);
    TranscriptReader reader;
    std::vector<int> figures;
    for (const char byte : program.output) {
      if (FeedTranscript(reader, std::string_view(&byte, 1))) figures.push_back(reader.percent);
    }
    EXPECT_EQ(figures, c.figures);
    EXPECT_EQ(TranscriptShowsCompleteRun(reader), c.complete);
    if (!c.complete) {
      EXPECT_TRUE(TranscriptReport(reader).starts_with(c.report)) << TranscriptReport(reader);
    }
  }
}
