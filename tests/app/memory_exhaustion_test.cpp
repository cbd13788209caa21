// The program under an address-space limit, from the lowest limit at which
// its loader gets it started up to where a whole run fits, in steps of 4 KiB:
// every run ends with the start-up report "Out of memory", the run-time
// report "Out of memory", or its normal end, always with exit status 0;
// never with an abort, a crash or a silent exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>

#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

enum class Outcome { LoaderFailed, SilentCrash, StartupReport, RunTimeReport, NormalEnd, Other };

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::LoaderFailed: return "the loader failed";
    case Outcome::SilentCrash: return "a crash before any output";
    case Outcome::StartupReport: return "start-up report";
    case Outcome::RunTimeReport: return "run-time report";
    case Outcome::NormalEnd: return "normal end";
    case Outcome::Other: return "something else";
  }
  return "?";
}

struct LimitedRun {
  int waitStatus = 0;
  std::string output;
  std::string errors;
};

// The program started with standard input from the file `script`, its output
// and errors into files, under an address-space limit of `limit` bytes.
LimitedRun RunUnderLimit(const ScratchDirectory& scratch, rlim_t limit) {
  const std::string output = scratch.File("stdout"), errors = scratch.File("stderr");
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open(scratch.File("script").c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
    if (::chdir(scratch.path.c_str()) != 0) ::_exit(121);
    const rlimit addressSpace{limit, limit};
    if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) ::_exit(122);
    char* argv[] = {const_cast<char*>(BINSLIDE_BINARY), nullptr};
    char* envp[] = {nullptr};
    ::execve(BINSLIDE_BINARY, argv, envp);
    ::_exit(123);
  }
  LimitedRun run;
  ::waitpid(child, &run.waitStatus, 0);
  run.output = ReadText(output);
  run.errors = ReadText(errors);
  return run;
}

struct MemoryExhaustion : ::testing::Test {
  ScratchDirectory scratch;
  std::string normalTranscript;

  void SetUp() override {
    WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(10000, 47));
    const std::string script = "in.raw\r8\r4\rout.raw\ry100\rx";
    WriteWholeFile(scratch.File("script"), {script.begin(), script.end()});
    const LimitedRun unlimited = RunUnderLimit(scratch, RLIM_INFINITY);
    ASSERT_TRUE(WIFEXITED(unlimited.waitStatus) && WEXITSTATUS(unlimited.waitStatus) == 0);
    normalTranscript = unlimited.output;
    ASSERT_NE(normalTranscript.find(" 100% completed"), std::string::npos) << normalTranscript;
  }

  Outcome Classify(const LimitedRun& run) const {
    static const std::regex kRunTimeReport(
        "\r\nOut of memory in module BINSLIDE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
    const bool exitedZero = WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0;
    if (WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 127 && run.output.empty() &&
        !run.errors.empty()) {
      return Outcome::LoaderFailed;  // the dynamic loader's own message, before the program runs
    }
    if (WIFSIGNALED(run.waitStatus) && run.output.empty() && run.errors.empty()) return Outcome::SilentCrash;
    if (!exitedZero || !run.errors.empty()) return Outcome::Other;
    if (run.output == "\r\nOut of memory\r\n") return Outcome::StartupReport;
    if (std::regex_search(run.output, kRunTimeReport)) return Outcome::RunTimeReport;
    if (run.output == normalTranscript) return Outcome::NormalEnd;
    return Outcome::Other;
  }

  Outcome OutcomeAt(rlim_t limit) { return Classify(RunUnderLimit(scratch, limit)); }

  // The lowest limit in (low, high] at which reached(outcome) holds, taking
  // it to hold from some limit on.
  template <typename Reached>
  rlim_t LowestLimit(rlim_t low, rlim_t high, Reached reached) {
    while (high - low > 4096) {
      const rlim_t middle = (low + high) / 2 / 4096 * 4096;
      if (reached(OutcomeAt(middle))) high = middle;
      else low = middle;
    }
    return high;
  }
};

}  // namespace

TEST_F(MemoryExhaustion, EveryLimitEndsWithAReportOrNormally) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit here";
#endif
  const rlim_t kKiB = 1024;
  // Just above the limits where the loader reports that it cannot map the
  // program, i386's loader (glibc 2.36) dies of SIGSEGV inside ld.so for a
  // few pages, after mapping the libraries and before any of the program's
  // code runs: below the first limit at which the program starts, a crash
  // without output is the loader's too. From there on it is a failure.
  const rlim_t started = LowestLimit(1024 * kKiB, 256 * 1024 * kKiB, [](Outcome outcome) {
    return outcome != Outcome::LoaderFailed && outcome != Outcome::SilentCrash;
  });
  const rlim_t completed =
      LowestLimit(started, 256 * 1024 * kKiB, [](Outcome outcome) { return outcome == Outcome::NormalEnd; });
  ASSERT_LT(started, completed);
  std::map<Outcome, int> seen;
  for (rlim_t limit = started; limit <= completed + 64 * kKiB; limit += 4 * kKiB) {
    const LimitedRun run = RunUnderLimit(scratch, limit);
    const Outcome outcome = Classify(run);
    ++seen[outcome];
    EXPECT_TRUE(outcome == Outcome::StartupReport || outcome == Outcome::RunTimeReport ||
                outcome == Outcome::NormalEnd)
        << "limit " << limit / kKiB << " KiB: " << OutcomeName(outcome) << ", wait status " << run.waitStatus
        << "\noutput: " << run.output.substr(run.output.size() > 200 ? run.output.size() - 200 : 0)
        << "\nerrors: " << run.errors;
  }
  std::string summary;
  for (const auto& [outcome, count] : seen) summary += std::string(OutcomeName(outcome)) + " " + std::to_string(count) + "; ";
  RecordProperty("outcomes", summary);
  // The sweep crossed the whole window: runs that could not start and runs that completed.
  EXPECT_GT(seen[Outcome::StartupReport] + seen[Outcome::RunTimeReport], 0) << summary;
  EXPECT_GT(seen[Outcome::NormalEnd], 0) << summary;
  RecordProperty("limits", std::to_string(started / kKiB) + ".." + std::to_string(completed / kKiB) + " KiB");
}
