// binslide-run from the command line: exit status, message and output file
// of each kind of invocation, the output compared with what binslide itself
// writes for the same answers; standard input and output and the caller's
// descriptors; the signals and the parent's death; and the transcript
// reader and the failure messages on transcripts. Its terminal tests are in
// binslide_run_terminal_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

#include "companion/transcript.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

// What the scratch directory holds besides in.raw (10000 bytes).
enum class Setup {
  Plain,
  StaleOutput,         // out.raw of 50000 bytes, for binslide-run only
  StaleOutputForBoth,  // the same, also where binslide runs alone
  HardLink,            // link.raw, a second name of in.raw
  Folders,             // for binslide-run only: c++/, k=v/ and a folder whose name is 200 bytes long
  Guarded,             // for an ordinary user: locked/ (no writing), ro.raw (read-only), secret.raw (no access)
};

const std::string kLongFolder(200, 'd');

struct Invocation {
  std::string what;
  std::vector<std::string> arguments;
  int status;
  std::string errors;               // a pattern for all of standard error
  std::string programAnswers = {};  // exit 0: the answers that give binslide the same job
  std::string comparedFile = {};    // exit 0: the file compared with binslide's
  Setup setup = Setup::Plain;
  std::string programFile = {};     // exit 0: binslide's file, when it cannot have the same name
};

void Prepare(const ScratchDirectory& scratch, Setup setup, bool forBinslideRun) {
  namespace fs = std::filesystem;
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(10000, 16));
  if (setup == Setup::StaleOutputForBoth || (setup == Setup::StaleOutput && forBinslideRun)) {
    WriteWholeFile(scratch.File("out.raw"), std::vector<std::uint8_t>(50000, 0x5A));
  }
  if (setup == Setup::HardLink) fs::create_hard_link(scratch.File("in.raw"), scratch.File("link.raw"));
  if (setup == Setup::Folders && forBinslideRun) {
    for (const std::string folder : {"c++", "k=v", kLongFolder.c_str()}) fs::create_directory(scratch.File(folder));
  }
  if (setup == Setup::Guarded) {
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(scratch.path, readable | searchable);
    fs::create_directory(scratch.File("locked"));
    fs::permissions(scratch.File("locked"), readable | searchable);
    WriteWholeFile(scratch.File("ro.raw"), std::vector<std::uint8_t>(50000, 0x5A));
    fs::permissions(scratch.File("ro.raw"), readable);
    WriteWholeFile(scratch.File("secret.raw"), PseudoRandomBytes(100, 3));
    fs::permissions(scratch.File("secret.raw"), fs::perms::none);
  }
}

// Every name in the directory with its size.
std::map<std::string, std::uintmax_t> Listing(const ScratchDirectory& scratch) {
  std::map<std::string, std::uintmax_t> listing;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
    listing[entry.path().filename().string()] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  return listing;
}

// binslide-run and binslide copied where an ordinary user reaches them (the
// build tree may be private); binslide-run runs the binslide beside it.
struct ReachableCopies {
  ScratchDirectory folder;
  std::string binslideRun;
  ReachableCopies() {
    namespace fs = std::filesystem;
    const fs::perms everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder.path, everyone);
    fs::copy_file(BINSLIDE_BINARY, folder.File("binslide"));
    fs::copy_file(BINSLIDE_RUN_BINARY, folder.File("binslide-run"));
    binslideRun = folder.File("binslide-run");
  }
};

const std::string kUsage = R"( \(see binslide-run --help\)
)";
const std::string kReportAddress = " in module BINSLIDE at address [0-9A-F]{4}:[0-9A-F]{4}\n";
const std::string kLongestName(255, 'n');
const std::string kLongPath = kLongFolder + "/" + std::string(100, 'n');  // 301 bytes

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
      // What binslide refuses in a typed name, or cannot hold in an answer,
      // reaches the file all the same.
      {"characters binslide refuses, in the folder and in the name", {"--shift", "1", "in.raw", "c++/a+b.raw"}, 0,
       "", "in.raw\r16\r0\rout.raw\rn1\r.", "c++/a+b.raw", Setup::Folders, "out.raw"},
      {"an = in a folder's name", {"-b", "8", "--shift", "1", "in.raw", "k=v/t.raw"}, 0, "",
       "in.raw\r8\r0\rout.raw\rn1\r.", "k=v/t.raw", Setup::Folders, "out.raw"},
      {"a control byte, an editing key to binslide", {"--shift", "1", "in.raw", "a\x08" "b.raw"}, 0, "",
       "in.raw\r16\r0\rout.raw\rn1\r.", "a\x08" "b.raw", Setup::Plain, "out.raw"},
      {"a path longer than an answer", {"--shift", "1", "in.raw", kLongPath}, 0, "", "in.raw\r16\r0\rout.raw\rn1\r.",
       kLongPath, Setup::Folders, "out.raw"},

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
      {"no shift", {"in.raw", "out.raw"}, 2, "binslide-run: --shift \\(or --hz\\) is required" + kUsage},
      {"no output", {"--shift", "1", "in.raw"}, 2, "binslide-run: the OUTPUT file name is missing" + kUsage},
      {"a third name", {"--shift", "1", "in.raw", "out.raw", "x"}, 2,
       "binslide-run: one INPUT and one OUTPUT file name, not also 'x'" + kUsage},
      {"no value", {"in.raw", "out.raw", "--shift"}, 2, "binslide-run: option --shift needs a value" + kUsage},
      {"no value for a short option", {"--shift", "1", "in.raw", "out.raw", "-b"}, 2,
       "binslide-run: option --bits needs a value" + kUsage},
      {"unknown option", {"--shfit", "1", "in.raw", "out.raw"}, 2, "binslide-run: unknown option '--shfit'" + kUsage},
      {"unknown short option in a bundle", {"-kx", "--shift", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: unknown option '-x'" + kUsage},
      {"ambiguous prefix", {"--s", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: option '--s' is ambiguous \\(--skip, --shift\\)" + kUsage},
      {"a flag given a value", {"--quiet=yes", "--shift", "1", "in.raw", "out.raw"}, 2,
       "binslide-run: option --quiet takes no value" + kUsage},
      {"a bad argument leaves a stale output alone", {"--shift", "4000", "in.raw", "out.raw"}, 2,
       "binslide-run: --shift takes a whole number of bins from -2047 to 2047, not '4000'" + kUsage, "", "",
       Setup::StaleOutput},
      // What the user typed is quoted with its control bytes escaped: an
      // escape sequence must not act on the terminal, nor a line feed break
      // the line.
      {"an escape sequence in an option", {"--foo\x1B[2J", "--shift", "1", "in.raw", "out.raw"}, 2,
       R"(binslide-run: unknown option '--foo\\e\[2J')" + kUsage},
      {"a line feed and a quote in a value", {"--shift", "1\n'2", "in.raw", "out.raw"}, 2,
       R"(binslide-run: --shift takes a whole number of bins from -2047 to 2047, not '1\\n\\'2')" + kUsage},
      {"a C1 control and a stray byte", {"--bits", "\xC2\x9B" "1\xFF", "--shift", "1", "in.raw", "out.raw"}, 2,
       R"(binslide-run: --bits takes 2, 4, 8 or 16, not '\\xC2\\x9B1\\xFF')" + kUsage},

      // Runs that fail, each kind once: the file, what could not be done and
      // why, and binslide's report on a second line where it gave one.
      {"a missing input is not created", {"--shift", "1", "missing.raw", "out.raw"}, 1,
       "binslide-run: missing.raw: cannot read: No such file or directory\n"},
      {"a name with a line feed is escaped", {"--shift", "1", "in\n.raw", "out.raw"}, 1,
       R"(binslide-run: 'in\\n.raw': cannot read: No such file or directory)" "\n"},
      {"an empty name", {"--shift", "1", "", "out.raw"}, 1,
       "binslide-run: '': cannot read: No such file or directory\n"},
      {"a directory as input", {"--shift", "1", ".", "out.raw"}, 1,
       "binslide-run: \\.: cannot read: Is a directory\n"},
      {"an unreadable input", {"--shift", "1", "secret.raw", "out.raw"}, 1,
       "binslide-run: secret.raw: cannot read: Permission denied\n", "", "", Setup::Guarded},
      {"a missing folder", {"--shift", "1", "in.raw", "no/out.raw"}, 1,
       "binslide-run: no/out.raw: cannot create: No such file or directory\n"},
      {"a folder that takes no new file", {"--shift", "1", "in.raw", "locked/out.raw"}, 1,
       "binslide-run: locked/out.raw: cannot create: Permission denied\n", "", "", Setup::Guarded},
      {"a name too long for the file system", {"--shift", "1", "in.raw", std::string(256, 'n')}, 1,
       "binslide-run: n{256}: cannot create: File name too long\n"},
      {"a read-only output", {"--shift", "1", "in.raw", "ro.raw"}, 1,
       "binslide-run: ro.raw: cannot write: Permission denied\n", "", "", Setup::Guarded},
      {"a read-only output kept as it is", {"--no-truncate", "--shift", "1", "in.raw", "ro.raw"}, 1,
       "binslide-run: ro.raw: cannot write: Permission denied\n", "", "", Setup::Guarded},
      {"a directory as output", {"--shift", "1", "in.raw", "."}, 1,
       "binslide-run: \\.: cannot write: Is a directory\n"},
      {"a full disk, told by binslide", {"--shift", "1", "in.raw", "/dev/full"}, 1,
       "binslide-run: /dev/full: cannot write: disk full\nbinslide-run: binslide's report: Disk full" +
           kReportAddress},
      // The caller has no descriptor 3 or 9; binslide-run's own may not stand in.
      {"the caller's descriptor that is not open", {"--shift", "1", "/dev/fd/9", "out.raw"}, 1,
       "binslide-run: /dev/fd/9: cannot read: Bad file descriptor\n"},
      {"the caller's descriptor 3, not binslide-run's own", {"--shift", "1", "in.raw", "/dev/fd/3"}, 1,
       "binslide-run: /dev/fd/3: cannot write: Bad file descriptor\n"},
      {"standard input, open for reading only, as the output", {"--shift", "1", "in.raw", "/proc/self/fd/0"}, 1,
       "binslide-run: /proc/self/fd/0: cannot write: Bad file descriptor\n"},
  };
  const ReachableCopies copies;
  for (const Invocation& invocation : invocations) {
    SCOPED_TRACE(invocation.what);
    ScratchDirectory scratch;
    Prepare(scratch, invocation.setup, true);
    const auto before = Listing(scratch);
    const bool asOrdinaryUser = invocation.setup == Setup::Guarded;
    std::vector<std::string> command = {asOrdinaryUser ? copies.binslideRun : BINSLIDE_RUN_BINARY};
    command.insert(command.end(), invocation.arguments.begin(), invocation.arguments.end());
    const CommandResult result = RunCommand(command, scratch.path, {}, {.standardInput = {}, .asOrdinaryUser = asOrdinaryUser});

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
    const std::string programFile = invocation.programFile.empty() ? invocation.comparedFile : invocation.programFile;
    EXPECT_EQ(ReadWholeFile(scratch.File(invocation.comparedFile)), ReadWholeFile(alone.File(programFile)));
  }
}

// "-" and the names of the caller's descriptors, through a shell as a user
// would give them: each gives the bytes binslide writes for the same input,
// read from where the caller's descriptor stands and written where it
// stands (appended to, with >>).
TEST(BinslideRun, StandardStreamsAndTheCallersDescriptors) {
  struct Case {
    std::string what;
    std::string shell;     // run in the scratch directory, with RUN for binslide-run -b 8 --shift 100
    std::size_t skipped;   // the input bytes the run does not see
    std::string before;    // what out.raw holds before binslide's bytes
  };
  const Case cases[] = {
      {"- for both, from and to files", "RUN - - < in.raw > out.raw", 0, ""},
      {"- for both, through pipes", "cat in.raw | RUN - - | cat > out.raw", 0, ""},
      {"/dev/stdin and /dev/stdout", "cat in.raw | RUN /dev/stdin /dev/stdout > out.raw", 0, ""},
      {"a process substitution", "RUN <(cat in.raw) out.raw", 0, ""},
      {"a descriptor of the caller's", "RUN /dev/fd/3 out.raw 3< in.raw", 0, ""},
      {"standard input read from where it stands", "{ dd bs=100 count=1 status=none > /dev/null; RUN - out.raw; } < in.raw",
       100, ""},
      {"standard output appended to", "printf HEAD > out.raw; RUN in.raw - >> out.raw", 0, "HEAD"},
      {"a FIFO as the output", "mkfifo fifo; cat fifo > out.raw & RUN in.raw fifo; wait", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::vector<std::uint8_t> input = PseudoRandomBytes(10000, 5);
    WriteWholeFile(scratch.File("in.raw"), input);
    std::string shell = c.shell;
    shell.replace(shell.find("RUN"), 3, std::string(BINSLIDE_RUN_BINARY) + " -b 8 --shift 100");
    std::filesystem::create_directory(scratch.File("spool"));
    const CommandResult result =
        RunCommand({"/bin/bash", "-c", shell + "; echo status $?"}, scratch.path, {"TMPDIR=" + scratch.File("spool")});
    EXPECT_EQ(result.output, "status 0\n");
    EXPECT_EQ(result.errors, "");
    // The spools are unnamed: nothing is left where they were made.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("spool")));

    ScratchDirectory alone;
    WriteWholeFile(alone.File("in.raw"), std::vector<std::uint8_t>(input.begin() + static_cast<std::ptrdiff_t>(c.skipped),
                                                                    input.end()));
    ASSERT_EQ(RunProgramScripted("in.raw\r8\r0\rout.raw\rn100\r.", alone.path).exitStatus, 0);
    std::vector<std::uint8_t> expected(c.before.begin(), c.before.end());
    const std::vector<std::uint8_t> written = ReadWholeFile(alone.File("out.raw"));
    expected.insert(expected.end(), written.begin(), written.end());
    EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")), expected);
  }
}

// A full disk reads the same whether binslide met it writing the output or
// binslide-run met it copying a spooled output to the caller's.
TEST(BinslideRun, FullDiskIsWordedTheSameByEitherProgram) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(10000, 5));
  const std::string run = std::string(BINSLIDE_RUN_BINARY) + " -b 8 --shift 100 in.raw ";
  const CommandResult byBinslide = RunCommand({"/bin/bash", "-c", run + "/dev/full"}, scratch.path);
  EXPECT_EQ(byBinslide.exitStatus, 1);
  EXPECT_TRUE(byBinslide.errors.starts_with("binslide-run: /dev/full: cannot write: disk full\n")) << byBinslide.errors;
  const CommandResult byTheCopy = RunCommand({"/bin/bash", "-c", run + "- > /dev/full"}, scratch.path);
  EXPECT_EQ(byTheCopy.exitStatus, 1);
  EXPECT_EQ(byTheCopy.errors, "binslide-run: standard output: cannot write: disk full\n");
}

// A spooled output whose reader goes away ends binslide-run by SIGPIPE, as it
// ends any filter in a pipeline, and with a message when SIGPIPE is ignored.
TEST(BinslideRun, ReaderOfStandardOutputGoneAway) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(300000, 5));  // more than a pipe holds
  const std::string run = std::string(BINSLIDE_RUN_BINARY) + " -b 8 --shift 100 in.raw -";
  const CommandResult ended =
      RunCommand({"/bin/bash", "-c", run + " | head -c 10 > /dev/null; echo ${PIPESTATUS[0]}"}, scratch.path);
  EXPECT_EQ(ended.output, std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(ended.errors, "");
  const CommandResult told = RunCommand(
      {"/bin/bash", "-c", "trap '' PIPE; " + run + " | head -c 10 > /dev/null; echo ${PIPESTATUS[0]}"}, scratch.path);
  EXPECT_EQ(told.output, "1\n");
  EXPECT_EQ(told.errors, "binslide-run: standard output: cannot write: Broken pipe\n");
}

// binslide ignores a closed transcript pipe, so a binslide-run ended from
// outside (Ctrl+C, kill, a closed terminal, a timer, a caller's timeout)
// must end it too, and then end by the same signal, for the caller's status
// to tell the stop. SIGKILL cannot be passed on: binslide has the parent's
// death as its own SIGKILL.
TEST(BinslideRun, SignalThatEndsItEndsBinslideToo) {
  using namespace std::chrono_literals;
  // binslide, left without its parent, comes to this process to be reaped.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN + 2, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDirectory scratch;
    // Sparse and far longer than the run gets through before the signal.
    WriteWholeFile(scratch.File("in.raw"), {});
    std::filesystem::resize_file(scratch.File("in.raw"), std::uintmax_t{8} << 30);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      for (int caught = 1; caught < NSIG; ++caught) std::signal(caught, SIG_DFL);
      const rlimit noCore{0, 0};  // SIGQUIT would leave one
      ::setrlimit(RLIMIT_CORE, &noCore);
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
    // Gone: reaped by binslide-run, or by this process once orphaned.
    bool programGone = false;
    for (int wait = 0; wait < 200 && !programGone; ++wait) {
      programGone = ::waitpid(program, nullptr, WNOHANG) == program || (::kill(program, 0) != 0 && errno == ESRCH);
      if (!programGone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(programGone);
    if (!programGone) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
  }
}

TEST(BinslideRun, HelpAndVersionGoToStandardOutput) {
  ScratchDirectory scratch;
  const CommandResult help = RunCommand({BINSLIDE_RUN_BINARY, "--shift", "1", "--help", "--bogus"}, scratch.path);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.output.starts_with("Usage: binslide-run [OPTION]... --shift S INPUT OUTPUT\n")) << help.output;
  EXPECT_EQ(help.errors, "");
  const CommandResult version = RunCommand({BINSLIDE_RUN_BINARY, "-V"}, scratch.path);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output, "binslide-run (Waveband Slider) " BINSLIDE_VERSION "\n");
}

TEST(BinslideRun, ProgramNamedByTheEnvironmentIsRun) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(100, 1));
  const CommandResult result = RunCommand({BINSLIDE_RUN_BINARY, "--shift", "1", "in.raw", "out.raw"}, scratch.path,
                                          {"BINSLIDE_PROGRAM=" + scratch.File("no-such-binslide")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "binslide-run: " + scratch.File("no-such-binslide") + ": cannot run: No such file or directory\n");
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

// The messages about a run that did not complete, for each point a
// transcript can stop at and each way binslide can end.
TEST(BinslideRun, FailureMessagesNameTheFileAndKeepTheReport) {
  const std::string dialogue = "\r\n  Waveband Slider V1.0\r\n\r\n Input file: /proc/self/fd/3\r\n";
  const std::string second = dialogue + " What is the data-word length of this file? (2, 4, 8, or 16 bit): 8\r\n"
                                        "\r\n Output file: /proc/self/fd/4\r\n";
  const std::string loop = second + " Initializing Cooley-Tukey Radix-4 3BF FFT/IFFT algorithm...\r\n"
                                    "\r\n Processing transform...\r\n\r\n   0% completed   3% completed";
  const std::string place = " in module BINSLIDE at address 72EA:0053";
  constexpr int kExitedWell = 0;
  struct Case {
    std::string transcript;
    int waitStatus;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"\r\nOut of memory\r\n", kExitedWell,
       {"/bin/binslide: cannot start: out of memory", "binslide's report: Out of memory"}},
      {dialogue + "\r\nToo many files" + place + "\r\n", kExitedWell,
       {"in.raw: cannot read: too many files", "binslide's report: Too many files" + place}},
      {second + "\r\nPath/File access error" + place + "\r\n", kExitedWell,
       {"'o\\n.raw': cannot write: path/file access error", "binslide's report: Path/File access error" + place}},
      {loop + "\r\nDisk full" + place + "\r\n", kExitedWell,
       {"'o\\n.raw': cannot write: disk full", "binslide's report: Disk full" + place}},
      // Reports of the block loop that only a write gives name the output.
      {loop + "\r\nPath/File access error" + place + "\r\n", kExitedWell,
       {"'o\\n.raw': cannot write: path/file access error", "binslide's report: Path/File access error" + place}},
      {loop + "\r\nPermission denied" + place + "\r\n", kExitedWell,
       {"'o\\n.raw': cannot write: permission denied", "binslide's report: Permission denied" + place}},
      {loop + "\r\nDevice I/O error" + place + "\r\n", kExitedWell,
       {"in.raw: cannot process: device I/O error", "binslide's report: Device I/O error" + place}},
      {loop, SIGKILL, {"in.raw: cannot process: binslide was ended by signal 9 (Killed)"}},
      {loop, 3 << 8, {"in.raw: cannot process: binslide ended with status 3 before the run was complete"}},
      {loop, kExitedWell, {"in.raw: cannot process: binslide ended before the run was complete"}},
      {"", kExitedWell, {"in.raw: cannot process: binslide ended before the run was complete"}},
  };
  const RunNames names = {"/bin/binslide", "in.raw", "'o\\n.raw'"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript);
    TranscriptReader reader;
    FeedTranscript(reader, c.transcript);
    EXPECT_EQ(FailureMessages(reader, c.waitStatus, names), c.messages);
  }
}
