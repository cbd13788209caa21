// binslide-run and the files a run that fails early must leave alone: an
// existing output is emptied only once binslide has asked its last question,
// so a binslide that is missing, fails or cannot be given its pipes leaves
// the output as it was (and a new output is removed again), and an output
// that is the input under a second name keeps the input whole. Also the
// small faults of its messages and signals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "companion/transcript.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

const std::vector<std::uint8_t> kPrecious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};

// Where the output stands before the run.
enum class OutputBefore { Existing, Missing, HardLinkToInput };

struct EarlyFailure {
  std::string what;
  std::vector<std::string> environment;  // for binslide-run
  std::string limits;                    // shell commands run before binslide-run ("ulimit -n 5; ")
  // All of standard error, {OUT} standing for the output's name, {VERB} for
  // "create" when it is missing and "write" otherwise.
  std::string message;
  bool existingOutputOnly = false;       // a slow case, run once
};

// Runs every case with each kind of output and checks that both files are as
// they were (the missing one still missing).
void ExpectFilesUntouched(const std::vector<EarlyFailure>& failures) {
  namespace fs = std::filesystem;
  for (const EarlyFailure& failure : failures) {
    for (const OutputBefore before : {OutputBefore::Existing, OutputBefore::Missing, OutputBefore::HardLinkToInput}) {
      SCOPED_TRACE(failure.what + ", output " + std::to_string(int(before)));
      ScratchDirectory scratch;
      const std::vector<std::uint8_t> input = PseudoRandomBytes(10000, 7);
      WriteWholeFile(scratch.File("in.raw"), input);
      const std::string outputName = before == OutputBefore::HardLinkToInput ? "link.raw" : "out.raw";
      if (before == OutputBefore::Existing) WriteWholeFile(scratch.File("out.raw"), kPrecious);
      if (before == OutputBefore::HardLinkToInput) {
        fs::create_hard_link(scratch.File("in.raw"), scratch.File("link.raw"));
      }
      const std::string command =
          failure.limits + "exec " BINSLIDE_RUN_BINARY " -b 8 --shift 100 in.raw " + outputName;
      const CommandResult result = RunCommand({"/bin/sh", "-c", command}, scratch.path, failure.environment);
      EXPECT_EQ(result.exitStatus, 1);
      std::string message = failure.message;
      if (const std::size_t at = message.find("{OUT}"); at != std::string::npos) message.replace(at, 5, outputName);
      if (const std::size_t at = message.find("{VERB}"); at != std::string::npos) {
        message.replace(at, 6, before == OutputBefore::Missing ? "create" : "write");
      }
      EXPECT_EQ(result.errors, message);
      EXPECT_EQ(ReadWholeFile(scratch.File("in.raw")), input);
      if (before == OutputBefore::Existing) {
        EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")), kPrecious);
      } else if (before == OutputBefore::Missing) {
        EXPECT_FALSE(fs::exists(scratch.File("out.raw")));
      }
      if (failure.existingOutputOnly) break;
    }
  }
}

}  // namespace

TEST(BinslideRunOutput, ProgramThatFailsLeavesTheFilesAsTheyWere) {
  ExpectFilesUntouched({
      {"/bin/false", {"BINSLIDE_PROGRAM=/bin/false"}, "",
       "binslide-run: in.raw: cannot process: binslide ended with status 1 before the run was complete\n"},
      // A program that waits for the end of its input and never asks the
      // last question: given the end after binslide-run's wait of 5 s. Its
      // last line, the header answer it echoes, is taken for its report.
      {"a program that is not binslide", {"BINSLIDE_PROGRAM=/bin/cat"}, "",
       "binslide-run: /bin/cat: cannot start: N\nbinslide-run: binslide's report: N\n", true},
  });
}

TEST(BinslideRunOutput, MissingProgramLeavesTheFilesAsTheyWere) {
  ExpectFilesUntouched({
      {"/nonexistent", {"BINSLIDE_PROGRAM=/nonexistent"}, "",
       "binslide-run: /nonexistent: cannot run: No such file or directory\n"},
  });
}

// The limit is told, with its figure: too low for binslide-run's own
// descriptors, then too low for the pipes to binslide.
TEST(BinslideRunOutput, DescriptorLimitIsToldAndLeavesTheFilesAsTheyWere) {
  ExpectFilesUntouched({
      {"ulimit -n 5", {}, "ulimit -n 5; ",
       "binslide-run: in.raw: cannot read: Too many open files (ulimit -n is 5)\n"},
      {"ulimit -n 6", {}, "ulimit -n 6; ",
       "binslide-run: {OUT}: cannot {VERB}: Too many open files (ulimit -n is 6)\n"},
      {"ulimit -n 9", {"BINSLIDE_PROGRAM=/bin/binslide-of-nobody"}, "ulimit -n 9; ",
       "binslide-run: /bin/binslide-of-nobody: cannot make a pipe: Too many open files (ulimit -n is 9)\n"},
  });
}

// The help and the version are the output asked for: a standard output that
// cannot take them is a failed run, and told.
TEST(BinslideRunOutput, HelpToAFullDiskIsTold) {
  ScratchDirectory scratch;
  for (const std::string option : {"--help", "--version"}) {
    const CommandResult result =
        RunCommand({"/bin/sh", "-c", BINSLIDE_RUN_BINARY " " + option + " > /dev/full; echo $?"}, scratch.path);
    EXPECT_EQ(result.output, "1\n") << option;
    EXPECT_EQ(result.errors, "binslide-run: standard output: cannot write: disk full\n") << option;
  }
}

// A failure while binslide works on a spool is the spool's, not the named
// file's; a report line from a foreign binslide is shown quoted and escaped
// when it holds bytes that would act on the terminal.
TEST(BinslideRunOutput, FailureMessagesNameTheSpoolAndEscapeTheReport) {
  const std::string second = "\r\n  Waveband Slider V1.0\r\n\r\n Input file: /proc/self/fd/3\r\n"
                             "\r\n Output file: /proc/self/fd/4\r\n";
  const std::string loop = second + "\r\n Processing transform...\r\n\r\n   0% completed";
  const std::string place = " in module BINSLIDE at address 72EA:0053";
  struct Case {
    std::string transcript;
    bool spooled;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {loop + "\r\nDisk full" + place + "\r\n", true,
       {"/tmp: cannot write the spool file: disk full", "binslide's report: Disk full" + place}},
      {loop + "\r\nDisk full" + place + "\r\n", false,
       {"standard output: cannot write: disk full", "binslide's report: Disk full" + place}},
      {second + "\r\nPath/File access error" + place + "\r\n", true,
       {"/tmp: cannot write the spool file: path/file access error",
        "binslide's report: Path/File access error" + place}},
      {loop + "\r\nDisk \x1b]2;owned\x07 full\r\n", false,
       {"standard input: cannot process: 'disk \\e]2;owned\\x07 full'",
        "binslide's report: 'Disk \\e]2;owned\\x07 full'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript);
    RunNames names = {"/bin/binslide", "standard input", "standard output"};
    if (c.spooled) names.inputSpool = names.outputSpool = "/tmp";
    TranscriptReader reader;
    FeedTranscript(reader, c.transcript);
    EXPECT_EQ(FailureMessages(reader, 0, names), c.messages);
  }
}

// A signal passed on to a binslide stopped meanwhile (kill -STOP) reaches it
// with a continue, and binslide-run ends by it instead of waiting for ever.
TEST(BinslideRunOutput, SignalReachesAStoppedBinslide) {
  using namespace std::chrono_literals;
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), {});
  std::filesystem::resize_file(scratch.File("in.raw"), std::uintmax_t{8} << 30);  // sparse, never run through
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    for (int each = 1; each < NSIG; ++each) std::signal(each, SIG_DFL);
    if (::chdir(scratch.path.c_str()) != 0) ::_exit(126);
    ::execl(BINSLIDE_RUN_BINARY, BINSLIDE_RUN_BINARY, "--shift", "1", "in.raw", "out.raw", nullptr);
    ::_exit(127);
  }
  const auto written = [&] {
    std::error_code error;
    return std::filesystem::file_size(scratch.File("out.raw"), error) > 0 && !error;
  };
  for (int wait = 0; wait < 3000 && !written(); ++wait) std::this_thread::sleep_for(10ms);
  pid_t program = 0;
  std::ifstream(std::filesystem::path("/proc") / std::to_string(run) / "task" / std::to_string(run) / "children") >>
      program;
  ASSERT_GT(program, 0);
  ::kill(program, SIGSTOP);
  // Stopped for certain before the signal comes: a SIGTERM still pending
  // beside the SIGSTOP would be taken first.
  const auto stopped = [&] {
    std::string state;
    std::ifstream stat(std::filesystem::path("/proc") / std::to_string(program) / "stat");
    std::getline(stat, state);
    const std::size_t end = state.rfind(')');
    return end != std::string::npos && end + 2 < state.size() && state[end + 2] == 'T';
  };
  for (int wait = 0; wait < 1000 && !stopped(); ++wait) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(stopped());
  ::kill(run, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 1000 && ended == 0; ++wait) {
    ended = ::waitpid(run, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(10ms);
  }
  if (ended == 0) {  // still waiting: free both before failing
    ::kill(program, SIGKILL);
    ::kill(run, SIGKILL);
    ::waitpid(run, &status, 0);
  }
  ASSERT_EQ(ended, run) << "binslide-run still waits for its stopped child";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A dangling symbolic link as the output: its target is created, as binslide
// itself would create it.
TEST(BinslideRunOutput, DanglingLinkAsOutputCreatesItsTarget) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(10000, 7));
  std::filesystem::create_symlink("target.raw", scratch.File("link.raw"));
  const CommandResult result = RunCommand({BINSLIDE_RUN_BINARY, "-b", "8", "--shift", "100", "in.raw", "link.raw"},
                                          scratch.path);
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  ASSERT_TRUE(std::filesystem::is_regular_file(scratch.File("target.raw")));
  EXPECT_EQ(std::filesystem::file_size(scratch.File("target.raw")), 3u * 4096);
}
