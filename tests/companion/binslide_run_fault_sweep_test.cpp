// binslide-run in this process with its own system calls disturbed through
// the injected system calls (binslide, its child, runs undisturbed):
// interrupted calls and short transfers change nothing, and failing any one
// call of a run, for every call from the first to the last, gives one clear
// line, exit status 1, and leaves every file the run had not yet written as
// it was: the input always, the output up to the moment it is emptied for
// binslide, and a missing output missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "companion/run_command.h"
#include "tests/support/descriptor_probes.h"
#include "tests/support/injected_system_calls.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

struct RunSeen {
  int status = -1;
  std::string errors;  // binslide-run's standard error
  std::optional<std::vector<std::uint8_t>> output;
  std::vector<std::uint8_t> input;
  std::vector<RecordedCall> calls;
  int descriptorsLeft = 0;
};

// Where the files stand before each run: named files with the output there
// or missing, or the caller's descriptors (a pipe as the input, a file
// holding kPrecious as the output), which binslide-run spools both ways.
enum class OutputBefore { Existing, Missing, CallersDescriptors };

const std::vector<std::uint8_t> kPrecious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};

// A whole run on named files: 10000 bytes of input, three blocks.
struct CompanionRun {
  ScratchDirectory scratch;
  std::string input = scratch.File("in.raw");
  std::string output = scratch.File("out.raw");
  OutputBefore before;

  explicit CompanionRun(OutputBefore outputBefore) : before(outputBefore) {
    WriteWholeFile(input, PseudoRandomBytes(10000, 43));
    ::setenv("BINSLIDE_PROGRAM", BINSLIDE_BINARY, 1);
  }
  ~CompanionRun() { ::unsetenv("BINSLIDE_PROGRAM"); }

  RunSeen Start(const std::vector<FaultPlan>& plans) {
    std::filesystem::remove(output);
    if (before == OutputBefore::Existing) WriteWholeFile(output, kPrecious);
    RunSeen run;
    std::string inputName = input, outputName = output;
    int inputPipe[2] = {-1, -1};
    int outputFile = -1;
    if (before == OutputBefore::CallersDescriptors) {
      const std::vector<std::uint8_t> bytes = ReadWholeFile(input);  // less than a pipe holds
      if (::pipe2(inputPipe, O_CLOEXEC) != 0 ||
          ::write(inputPipe[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        ADD_FAILURE() << "input pipe";
      }
      ::close(inputPipe[1]);
      outputFile = ::memfd_create("output", MFD_CLOEXEC);
      if (::pwrite(outputFile, kPrecious.data(), kPrecious.size(), 0) != ssize_t(kPrecious.size())) ADD_FAILURE();
      inputName = "/dev/fd/" + std::to_string(inputPipe[0]);
      outputName = "/dev/fd/" + std::to_string(outputFile);
    }
    const int errors = ::memfd_create("errors", MFD_CLOEXEC);
    const int standardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int descriptorsBefore = OpenDescriptorCount();
    ::dup2(errors, STDERR_FILENO);
    StartInjecting(plans);
    run.status = RunCompanionCommand({"-b", "8", "--shift", "100", inputName, outputName});
    run.calls = StopInjecting();
    ::dup2(standardError, STDERR_FILENO);
    run.descriptorsLeft = OpenDescriptorCount() - descriptorsBefore;
    run.errors = ReadWholeDescriptor(errors);
    ::close(standardError);
    ::close(errors);
    run.input = ReadWholeFile(input);
    if (before == OutputBefore::CallersDescriptors) {
      const std::string written = ReadWholeDescriptor(outputFile);
      run.output.emplace(written.begin(), written.end());
      ::close(outputFile);
      ::close(inputPipe[0]);
    } else if (std::filesystem::exists(output)) {
      run.output = ReadWholeFile(output);
    }
    return run;
  }
};

}  // namespace

TEST(BinslideRunFaultSweep, InterruptedCallsAndShortTransfersChangeNothing) {
  CompanionRun companion(OutputBefore::Existing);
  const RunSeen undisturbed = companion.Start({});
  ASSERT_EQ(undisturbed.status, 0) << undisturbed.errors;
  ASSERT_TRUE(undisturbed.output.has_value());
  ASSERT_EQ(undisturbed.output->size(), 3u * 4096);
  EXPECT_EQ(undisturbed.errors, "");

  const FaultPlan interruptEvery{std::nullopt, 0, InjectedEffect::Interrupt, 0};
  const FaultPlan shortenEvery{std::nullopt, 0, InjectedEffect::Short, 0};
  const std::vector<std::vector<FaultPlan>> disturbances = {
      {interruptEvery}, {shortenEvery}, {interruptEvery, shortenEvery}};
  for (const auto& plans : disturbances) {
    const RunSeen run = companion.Start(plans);
    std::size_t planned = 0;
    for (const RecordedCall& call : run.calls) planned += call.planned;
    SCOPED_TRACE(KindsOf(run.calls) + std::to_string(planned) + " disturbed");
    // Judged by the run's own calls: how the transcript comes in pieces
    // depends on timing. Interrupting every call disturbs one in two (the
    // call made again goes through).
    EXPECT_GE(planned * 3, run.calls.size());
    EXPECT_GT(run.calls.size(), 10u);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, undisturbed.output);
    EXPECT_EQ(run.descriptorsLeft, 0);
  }
}

// Failing the k-th call of one kind with EIO, for every call of an
// undisturbed run. How binslide's transcript comes in pieces depends on
// timing, so each run is judged by its own record: the call that failed, and
// whether the output had been emptied for binslide before
// it. A failed close changes nothing (the descriptor is released all the
// same, and binslide has written its output itself), nor does a failed wait
// for the transcript (the read that follows tells); every other failure ends
// the run with exit status 1 and one line "binslide-run: NAME: cannot VERB:
// Input/output error".
class FailingEachCall : public testing::TestWithParam<OutputBefore> {};

TEST_P(FailingEachCall, IsToldAndLeavesUnwrittenFilesAlone) {
  const std::regex told("binslide-run: [^\n]+: cannot [^\n]+: Input/output error\n");
  {
    const OutputBefore before = GetParam();
    CompanionRun companion(before);
    const RunSeen undisturbed = companion.Start({});
    ASSERT_EQ(undisturbed.status, 0) << undisturbed.errors;
    ASSERT_GT(undisturbed.calls.size(), 10u) << KindsOf(undisturbed.calls);

    // The k-th call of each kind, for every call of the undisturbed run.
    std::vector<std::pair<SystemCall, std::size_t>> planned;
    std::map<SystemCall, std::size_t> seen;
    for (const RecordedCall& call : undisturbed.calls) planned.emplace_back(call.kind, ++seen[call.kind]);

    std::map<std::string, int> failedKinds;
    std::size_t failedBeforeEmptying = 0;
    for (const auto& [kind, number] : planned) {
      const RunSeen run = companion.Start({{kind, number, InjectedEffect::Fail, EIO}});
      std::optional<SystemCall> failed;
      bool emptied = false;
      for (const RecordedCall& call : run.calls) {
        if (call.planned) {
          failed = call.kind;
          break;
        }
        emptied = emptied || call.kind == SystemCall::Truncate;
      }
      SCOPED_TRACE(std::string(SystemCallName(kind)) + " " + std::to_string(number) + ": " +
                   (failed ? "failed" : "not reached") +
                   (emptied ? ", after the output was emptied" : ""));
      EXPECT_EQ(run.descriptorsLeft, 0);
      EXPECT_EQ(run.input, undisturbed.input);
      if (!failed || *failed == SystemCall::Close || *failed == SystemCall::ConsolePoll) {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, undisturbed.output);
        continue;
      }
      ++failedKinds[SystemCallName(*failed)];
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(std::regex_match(run.errors, told)) << run.errors;
      if (before == OutputBefore::CallersDescriptors) {
        // Never emptied: the spool's copy overwrites it from the start, so
        // it holds a first part of the output, then what it held before.
        ASSERT_TRUE(run.output.has_value());
        const std::vector<std::uint8_t>& file = *run.output;
        const std::vector<std::uint8_t>& whole = *undisturbed.output;
        std::size_t copied = 0;
        while (copied < file.size() && copied < whole.size() && file[copied] == whole[copied]) ++copied;
        const auto heldBefore = kPrecious.begin() + std::ptrdiff_t(std::min(copied, kPrecious.size()));
        const bool rest = std::equal(file.begin() + std::ptrdiff_t(copied), file.end(), heldBefore, kPrecious.end());
        EXPECT_TRUE(rest) << "the output holds bytes the run had not written";
        failedBeforeEmptying += copied == 0;
      } else if (!emptied) {
        ++failedBeforeEmptying;
        if (before == OutputBefore::Existing) {
          EXPECT_EQ(run.output, std::optional(kPrecious));
        } else {
          EXPECT_FALSE(run.output.has_value());
        }
      }
    }
    // Every kind of call the companion makes on its files and pipes has
    // failed somewhere, most of them before the output was emptied.
    for (const char* kind : {"fstat", "stream read", "console write"}) EXPECT_GT(failedKinds[kind], 0) << kind;
    if (before != OutputBefore::CallersDescriptors) {
      for (const char* kind : {"open", "ftruncate"}) EXPECT_GT(failedKinds[kind], 0) << kind;
    }
    EXPECT_GE(failedBeforeEmptying, 6u);
  }
}

INSTANTIATE_TEST_SUITE_P(BinslideRunFaultSweep, FailingEachCall,
                         testing::Values(OutputBefore::Existing, OutputBefore::Missing,
                                         OutputBefore::CallersDescriptors),
                         [](const testing::TestParamInfo<OutputBefore>& info) {
                           switch (info.param) {
                             case OutputBefore::Existing: return std::string("ExistingOutput");
                             case OutputBefore::Missing: return std::string("MissingOutput");
                             case OutputBefore::CallersDescriptors: return std::string("CallersDescriptors");
                           }
                           return std::string("Unknown");
                         });
