// BINSLIDE_ENGINE through the built program: each engine the processor runs
// gives the default run's bytes; one it cannot run is refused with one line
// before the run starts. On x86-64, the release binary under qemu as a
// processor without AVX2 shows that the program runs on any x86-64 and
// refuses the units that processor lacks instead of crashing on them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "spectral/block_engine.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

constexpr char kScript[] = "in.raw\r16\r0\rout.raw\rn100\r.";

struct EngineRun {
  CommandResult result;
  std::vector<std::uint8_t> output;  // out.raw, empty when none was made
  bool outputMade = false;
};

EngineRun RunWith(const std::vector<std::string>& launcher, const std::vector<std::string>& environment) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(8192, 4242));
  std::vector<std::string> command = launcher;
  command.push_back(BINSLIDE_BINARY);
  CommandSetup setup;
  setup.standardInput = kScript;
  EngineRun run;
  run.result = RunCommand(command, scratch.path, environment, setup);
  run.outputMade = std::filesystem::exists(scratch.File("out.raw"));
  if (run.outputMade) run.output = ReadWholeFile(scratch.File("out.raw"));
  return run;
}

void ExpectRefused(const EngineRun& run, const std::string& line) {
  EXPECT_EQ(run.result.exitStatus, 2);
  EXPECT_EQ(run.result.errors, "binslide: " + line + "\n");
  EXPECT_EQ(run.result.output, "") << "the run must not start";
  EXPECT_FALSE(run.outputMade);
}

}  // namespace

TEST(EngineEnvironment, EachEngineTheProcessorRunsGivesTheSameBytesAndTheOthersAreRefused) {
  const EngineRun byDefault = RunWith({}, {});
  ASSERT_EQ(byDefault.result.exitStatus, 0) << byDefault.result.errors;
  ASSERT_EQ(byDefault.output.size(), 2u * 8192) << "the whole block and the one after it";
  for (const EngineKind kind : {EngineKind::Extended, EngineKind::Portable, EngineKind::Avx2, EngineKind::Avx512,
                                EngineKind::Neon}) {
    SCOPED_TRACE(EngineName(kind));
    const std::string asked = std::string("BINSLIDE_ENGINE=") + EngineName(kind);
    const EngineRun run = RunWith({}, {asked});
    if (ProcessorRunsEngine(kind)) {
      EXPECT_EQ(run.result.exitStatus, 0);
      EXPECT_EQ(run.result.errors, "");
      EXPECT_TRUE(run.output == byDefault.output) << "other bytes than the default engine's";
    } else {
      ExpectRefused(run, asked + ": " + WhyEngineCannotRun(kind));
    }
  }
  ExpectRefused(RunWith({}, {"BINSLIDE_ENGINE=sse9"}),
                "BINSLIDE_ENGINE=sse9 names no engine: extended, portable, avx2, avx512 or neon");
  // NO87 keeps its meaning beside a request: its value is still shown, and
  // the vector units stay out.
  const EngineRun plain = RunWith({}, {"NO87=marked", "BINSLIDE_ENGINE=extended"});
  EXPECT_EQ(plain.result.exitStatus, 0);
  EXPECT_TRUE(plain.result.output.starts_with("marked\r\n")) << plain.result.output.substr(0, 40);
  EXPECT_TRUE(plain.output == byDefault.output);
  ExpectRefused(RunWith({}, {"NO87=", "BINSLIDE_ENGINE=avx2"}),
                "BINSLIDE_ENGINE=avx2 asks for the vector unit, which NO87 keeps out");
}

TEST(EngineEnvironment, RunsOnAnX86ProcessorWithoutTheVectorUnits) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "x86-64 only";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not run under qemu";
#else
  const std::string qemu = "/usr/bin/qemu-x86_64";
  if (!std::filesystem::exists(qemu)) GTEST_SKIP() << "no " << qemu << " (qemu-user)";
  // Nehalem: SSE4.2, no AVX of any kind.
  const std::vector<std::string> oldProcessor = {qemu, "-cpu", "Nehalem"};
  const EngineRun native = RunWith({}, {});
  const EngineRun emulated = RunWith(oldProcessor, {});
  ASSERT_EQ(emulated.result.exitStatus, 0) << emulated.result.errors;
  EXPECT_TRUE(emulated.output == native.output) << "other bytes on a processor without AVX2";
#if defined(BINSLIDE_ARCH_X86_64)
  const std::string lacksAvx2 = "this processor lacks AVX2 and FMA";
  const std::string lacksAvx512 = "this processor lacks AVX-512 F, VL and DQ with the 512-bit state enabled";
#else  // the portable build has neither, on any processor
  const std::string lacksAvx2 = WhyEngineCannotRun(EngineKind::Avx2);
  const std::string lacksAvx512 = WhyEngineCannotRun(EngineKind::Avx512);
#endif
  ExpectRefused(RunWith(oldProcessor, {"BINSLIDE_ENGINE=avx2"}), "BINSLIDE_ENGINE=avx2: " + lacksAvx2);
  ExpectRefused(RunWith(oldProcessor, {"BINSLIDE_ENGINE=avx512"}), "BINSLIDE_ENGINE=avx512: " + lacksAvx512);
  const EngineRun portable = RunWith(oldProcessor, {"BINSLIDE_ENGINE=portable"});
  EXPECT_EQ(portable.result.exitStatus, 0) << portable.result.errors;
  EXPECT_TRUE(portable.output == native.output);
#endif
}
