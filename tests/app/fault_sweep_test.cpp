// Whole scripted runs of the program in this process with its system calls
// disturbed through the injected system calls: interrupted calls and short
// transfers everywhere change nothing, and failing any one call of the run,
// for every call from the first to the last, ends the run as it must.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "tests/support/descriptor_probes.h"
#include "tests/support/injected_system_calls.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

struct RunSeen {
  int status = -1;
  std::string transcript;
  std::optional<std::vector<std::uint8_t>> output;  // the output file, if it exists
  std::vector<RecordedCall> calls;
  int descriptorsLeft = 0;  // opened by the run and not closed
};

// A whole run: 10000 bytes of input, a 4-byte header restored, three blocks.
struct ScriptedRun {
  ScratchDirectory scratch;
  std::string input = scratch.File("in.raw");
  std::string output = scratch.File("out.raw");
  std::string script = input + "\r8\r4\r" + output + "\ry100\rx";

  ScriptedRun() { WriteWholeFile(input, PseudoRandomBytes(10000, 41)); }

  RunSeen Start(const std::vector<FaultPlan>& plans) {
    std::filesystem::remove(output);
    RunSeen run;
    const int descriptorsBefore = OpenDescriptorCount();
    const int in = ::memfd_create("script", MFD_CLOEXEC);
    const int out = ::memfd_create("transcript", MFD_CLOEXEC);
    if (::pwrite(in, script.data(), script.size(), 0) != ssize_t(script.size())) ADD_FAILURE() << "script";
    StartInjecting(plans);
    run.status = RunProgram(in, out, nullptr, FastestEngineKind());
    run.calls = StopInjecting();
    run.transcript = ReadWholeDescriptor(out);
    ::close(in);
    ::close(out);
    run.descriptorsLeft = OpenDescriptorCount() - descriptorsBefore;
    if (std::filesystem::exists(output)) run.output = ReadWholeFile(output);
    return run;
  }
};

}  // namespace

TEST(FaultSweep, InterruptedCallsAndShortTransfersChangeNothing) {
  ScriptedRun scripted;
  const RunSeen undisturbed = scripted.Start({});
  ASSERT_EQ(undisturbed.status, 0);
  ASSERT_TRUE(undisturbed.output.has_value());
  ASSERT_EQ(undisturbed.output->size(), 4u + 3 * 4096) << undisturbed.transcript;
  ASSERT_NE(undisturbed.transcript.find(" 100% completed"), std::string::npos);

  const FaultPlan interruptEvery{std::nullopt, 0, InjectedEffect::Interrupt, 0};
  const FaultPlan shortenEvery{std::nullopt, 0, InjectedEffect::Short, 0};
  const std::vector<std::vector<FaultPlan>> disturbances = {{interruptEvery}, {shortenEvery}, {interruptEvery, shortenEvery}};
  for (const auto& plans : disturbances) {
    const RunSeen run = scripted.Start(plans);
    std::size_t planned = 0;
    for (const RecordedCall& call : run.calls) planned += call.planned;
    SCOPED_TRACE(KindsOf(run.calls) + std::to_string(planned) + " disturbed");
    EXPECT_GT(planned, undisturbed.calls.size() / 2);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.transcript, undisturbed.transcript);
    EXPECT_EQ(run.output, undisturbed.output);
    EXPECT_EQ(run.descriptorsLeft, 0);
  }
}

// Failing call N of the run with EIO, for every N: a file call ends the run
// with "Device I/O error" behind exactly what the console had written before
// it, and the output file holds exactly what had been written to it before
// it; a console write is lost alone and the run goes on to its normal end.
TEST(FaultSweep, FailingAnyOneCallEndsTheRunAsItMust) {
  ScriptedRun scripted;
  const RunSeen undisturbed = scripted.Start({});
  ASSERT_EQ(undisturbed.status, 0);
  const std::vector<RecordedCall>& calls = undisturbed.calls;
  ASSERT_GT(calls.size(), 20u) << KindsOf(calls);

  const std::regex report("\r\nDevice I/O error in module BINSLIDE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  std::size_t fileCalls = 0;
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const RecordedCall& failing = calls[n - 1];
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls.size()) + ": " +
                 SystemCallName(failing.kind));
    // What the undisturbed run had shown and written before call n, and the
    // whole transcript without call n's piece.
    std::string shownBefore, shownWithout;
    std::optional<std::vector<std::uint8_t>> writtenBefore;
    std::vector<int> outputDescriptors;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const RecordedCall& call = calls[i];
      if (call.kind == SystemCall::ConsoleWrite) shownBefore += call.moved;
      if (call.kind == SystemCall::Create && call.path == scripted.output && call.fd >= 0) writtenBefore.emplace();
      if (call.kind == SystemCall::Open && call.path == scripted.output && call.fd >= 0) {
        outputDescriptors.push_back(call.fd);
      }
      if (call.kind == SystemCall::Write && !outputDescriptors.empty() && call.fd == outputDescriptors.back()) {
        std::vector<std::uint8_t>& file = *writtenBefore;
        if (file.size() < std::size_t(call.offset) + call.moved.size()) file.resize(call.offset + call.moved.size());
        std::copy(call.moved.begin(), call.moved.end(), file.begin() + call.offset);
      }
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == SystemCall::ConsoleWrite && i != n - 1) shownWithout += calls[i].moved;
    }

    const RunSeen run = scripted.Start({{std::nullopt, n, InjectedEffect::Fail, EIO}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.descriptorsLeft, 0);
    if (IsFileCall(failing.kind)) {
      ++fileCalls;
      ASSERT_TRUE(run.transcript.starts_with(shownBefore)) << run.transcript;
      EXPECT_TRUE(std::regex_match(run.transcript.substr(shownBefore.size()), report))
          << run.transcript.substr(shownBefore.size());
      EXPECT_EQ(run.output, writtenBefore);
    } else {
      EXPECT_EQ(run.transcript, shownWithout);
      EXPECT_EQ(run.output, undisturbed.output);
    }
  }
  EXPECT_GE(fileCalls, 16u) << KindsOf(calls);
}
