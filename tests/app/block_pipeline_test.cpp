// The block loop through real files: header handling, output length, files
// that are shorter than their header or longer than what is written, one file
// as both input and output, block independence, and the shift itself.
#include "app/block_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "codec/word_lengths.h"
#include "spectral/twiddle_tables.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

struct PipelineFixture : ::testing::Test {
  ScratchDirectory scratch;
  SpectrumBuffers spectrum;
  TwiddleTables tables;
  BlockEngine engine;
  void SetUp() override {
    // The block loop reports any fault flag up after a block: start clear of
    // whatever the tests before raised.
    std::feclearexcept(FE_ALL_EXCEPT);
    FillTwiddleTables(kTransformPoints, tables.cosine, tables.sine);
    UseEngine(FastestEngineKind());
  }
  void UseEngine(EngineKind kind) {
    ASSERT_TRUE(CreateBlockEngine(engine, kind));
    PrepareBlockEngine(engine, tables);
  }

  // Runs the loop on files that already exist; returns the block indices seen.
  std::vector<std::int64_t> Process(const std::string& input, const std::string& output, Int16 wordBits,
                                    Int16 firstDataPosition, bool restoreHeader, Int16 shift) {
    FileChannels files;
    JobSettings settings;
    settings.inputName = input;
    settings.inputChannel = LowestFreeChannel(files);
    OpenBinary(files, input, settings.inputChannel);
    settings.outputName = output;
    settings.outputChannel = LowestFreeChannel(files);
    OpenBinary(files, output, settings.outputChannel);
    settings.wordBits = wordBits;
    settings.firstDataPosition = firstDataPosition;
    settings.restoreHeader = restoreHeader;
    settings.blockBytes = BlockBytes(wordBits);
    settings.blockCount = BlockCount(FileLength(files, settings.inputChannel), settings.blockBytes);
    settings.shift = shift;
    BlockStorage storage;
    std::vector<std::int64_t> seen;
    PrepareBlockFiles(settings, files, storage);
    ProcessAllBlocks(settings, files, spectrum, tables, engine, storage,
                     [&](std::int64_t blockIndex) { seen.push_back(blockIndex); });
    CloseAll(files);
    return seen;
  }

  std::vector<std::uint8_t> Run(const std::vector<std::uint8_t>& input, Int16 wordBits,
                                Int16 firstDataPosition, bool restoreHeader, Int16 shift) {
    WriteWholeFile(scratch.File("in.raw"), input);
    std::filesystem::remove(scratch.File("out.raw"));
    Process(scratch.File("in.raw"), scratch.File("out.raw"), wordBits, firstDataPosition, restoreHeader,
            shift);
    return ReadWholeFile(scratch.File("out.raw"));
  }
};

}  // namespace

TEST(BlockPipeline, ProgressPercentIsTheShareOfFinishedBlocks) {
  EXPECT_EQ(ProgressPercent(0, 1), 0);
  EXPECT_EQ(ProgressPercent(0, 3), 0);
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(2, 3), 66);
  EXPECT_EQ(ProgressPercent(328, 1000), 32);
  Int16 previous = 0;
  for (std::int64_t b = 0; b < 1000; ++b) {
    const Int16 percent = ProgressPercent(b, 1000);
    ASSERT_GE(percent, previous);
    ASSERT_LE(percent, 99);
    previous = percent;
  }
  // Far beyond 16-bit counts the product must not overflow.
  EXPECT_EQ(ProgressPercent(5'000'000'000LL, 6'000'000'000LL), 83);
}

TEST_F(PipelineFixture, TypicalRunWritesThreeWholeBlocks) {
  const auto input = PseudoRandomBytes(10000, 1);
  WriteWholeFile(scratch.File("in.raw"), input);
  const auto seen = Process(scratch.File("in.raw"), scratch.File("out.raw"), 8, 1, false, 100);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")).size(), 12288u);
}

TEST_F(PipelineFixture, HeaderIsRestoredOnlyWhenAsked) {
  const auto input = PseudoRandomBytes(8292, 2);  // 100-byte header + one 16-bit block
  const auto restored = Run(input, 16, 101, true, 5);
  const auto bare = Run(input, 16, 101, false, 5);
  ASSERT_EQ(restored.size(), 100u + 2 * 8192u);
  ASSERT_EQ(bare.size(), 2 * 8192u);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 100, restored.begin()));
  EXPECT_TRUE(std::equal(bare.begin(), bare.end(), restored.begin() + 100));
}

TEST_F(PipelineFixture, EmptyHeaderRestoredWritesTheFirstBlockAtByteOne) {
  const auto input = PseudoRandomBytes(4096, 3);
  EXPECT_EQ(Run(input, 8, 1, true, -7), Run(input, 8, 1, false, -7));
}

TEST_F(PipelineFixture, InputShorterThanItsHeaderIsPaddedWithZeros) {
  const auto shortInput = PseudoRandomBytes(50, 4);
  const auto output = Run(shortInput, 8, 101, true, 3);
  ASSERT_EQ(output.size(), 100u + 4096u);
  EXPECT_TRUE(std::equal(shortInput.begin(), shortInput.end(), output.begin()));
  EXPECT_TRUE(std::all_of(output.begin() + 50, output.begin() + 100, [](auto b) { return b == 0; }));
  // The block itself is decoded from zero bytes only, as an empty input's is.
  const auto fromNothing = Run({}, 8, 1, false, 3);
  EXPECT_TRUE(std::equal(fromNothing.begin(), fromNothing.end(), output.begin() + 100));
}

TEST_F(PipelineFixture, ExistingLongerOutputKeepsItsTail) {
  const auto input = PseudoRandomBytes(1000, 5);
  WriteWholeFile(scratch.File("in.raw"), input);
  const auto oldOutput = PseudoRandomBytes(3 * 2048 + 777, 6);
  WriteWholeFile(scratch.File("out.raw"), oldOutput);
  Process(scratch.File("in.raw"), scratch.File("out.raw"), 4, 1, false, 0);
  const auto output = ReadWholeFile(scratch.File("out.raw"));
  ASSERT_EQ(output.size(), oldOutput.size());
  EXPECT_TRUE(std::equal(oldOutput.begin() + 2048, oldOutput.end(), output.begin() + 2048));
}

TEST_F(PipelineFixture, OneFileAsInputAndOutputLosesNoUnreadData) {
  const auto input = PseudoRandomBytes(3 * 4096 + 333, 7);
  for (bool restore : {true, false}) {
    const auto expected = Run(input, 8, 201, restore, 11);
    WriteWholeFile(scratch.File("same.raw"), input);
    Process(scratch.File("same.raw"), scratch.File("same.raw"), 8, 201, restore, 11);
    auto inPlace = ReadWholeFile(scratch.File("same.raw"));
    // Bytes beyond the written part keep what the input had there.
    ASSERT_GE(inPlace.size(), expected.size()) << "restore " << restore;
    inPlace.resize(expected.size());
    EXPECT_EQ(inPlace, expected) << "restore " << restore;
  }
}

// In place with the header restored, each block is written where it was read,
// and the write of a block cut short by the end of the file lengthens the
// file. Every block must still be read from its own place, the bytes beyond
// the input's old end as zeros, so that the run gives a separate output's
// bytes. The lengths put the end of the file inside the header's length of a
// block boundary (a multiple, and 50 bytes past one), where a read position
// that stopped at the end would find the block just written.
TEST_F(PipelineFixture, InPlaceRunGivesTheBytesOfASeparateOutput) {
  for (Int16 wordBits : kWordLengths) {
    const std::size_t blockBytes = static_cast<std::size_t>(BlockBytes(wordBits));
    for (std::size_t length : {3 * blockBytes, 3 * blockBytes + 50}) {
      const auto input = PseudoRandomBytes(length, 12);
      for (Int16 skip : {0, 100, 1023}) {
        for (bool restore : {false, true}) {
          const Int16 firstDataPosition = static_cast<Int16>(skip + 1);
          const auto separate = Run(input, wordBits, firstDataPosition, restore, -37);
          WriteWholeFile(scratch.File("same.raw"), input);
          Process(scratch.File("same.raw"), scratch.File("same.raw"), wordBits, firstDataPosition, restore, -37);
          const auto inPlace = ReadWholeFile(scratch.File("same.raw"));
          const std::string where = std::to_string(wordBits) + "-bit, " + std::to_string(length) +
                                    " bytes, skip " + std::to_string(skip) + ", restore " + std::to_string(restore);
          ASSERT_EQ(inPlace.size(), separate.size()) << where;
          // The first byte that differs (0-based), the length when none does.
          const auto firstDifference = std::mismatch(inPlace.begin(), inPlace.end(), separate.begin()).first;
          EXPECT_EQ(firstDifference - inPlace.begin(), std::ptrdiff_t(inPlace.size())) << where;
        }
      }
    }
  }
}

TEST_F(PipelineFixture, NoBlockDependsOnTheBlocksBeforeIt) {
  for (Int16 wordBits : kWordLengths) {
    const std::size_t blockBytes = static_cast<std::size_t>(BlockBytes(wordBits));
    const auto twoBlocks = PseudoRandomBytes(2 * blockBytes, 8);
    auto threeBlocks = PseudoRandomBytes(blockBytes, 9);
    threeBlocks.insert(threeBlocks.end(), twoBlocks.begin(), twoBlocks.end());
    const auto shortOut = Run(twoBlocks, wordBits, 1, false, 250);
    const auto longOut = Run(threeBlocks, wordBits, 1, false, 250);
    ASSERT_EQ(longOut.size(), shortOut.size() + blockBytes);
    EXPECT_TRUE(std::equal(shortOut.begin(), shortOut.end(), longOut.begin() + blockBytes))
        << wordBits << "-bit words";
  }
}

// A steady tone at bin m comes out at bin m + shift, in every block.
TEST_F(PipelineFixture, ToneMovesByTheShift) {
  struct Case {
    int bin;
    Int16 shift;
  };
  for (const Case c : {Case{40, 100}, Case{300, -120}, Case{1000, 1}}) {
    std::vector<std::uint8_t> input(2 * 4096);
    for (std::size_t n = 0; n < input.size(); ++n) {
      input[n] = static_cast<std::uint8_t>(
          std::lround(128 + 60 * std::cos(2 * std::numbers::pi * c.bin * double(n % 4096) / 4096)));
    }
    const auto output = Run(input, 8, 1, false, c.shift);
    auto magnitudeAt = [&](std::size_t block, int bin) {
      double re = 0, im = 0;
      for (int n = 0; n < 4096; ++n) {
        const double x = double(output[block * 4096 + n]) - 128;
        re += x * std::cos(2 * std::numbers::pi * bin * n / 4096);
        im -= x * std::sin(2 * std::numbers::pi * bin * n / 4096);
      }
      return std::hypot(re, im);
    };
    for (std::size_t block : {0u, 1u}) {
      const double moved = magnitudeAt(block, c.bin + c.shift);
      const double left = magnitudeAt(block, c.bin);
      // A full-scale tone of amplitude 60 gives 60 * 4096 / 2 at its bin.
      EXPECT_NEAR(moved, 60.0 * 2048, 60.0 * 2048 * 0.02) << "bin " << c.bin << " shift " << c.shift;
      EXPECT_LT(left, moved / 100) << "bin " << c.bin << " shift " << c.shift;
    }
  }
}

// The output bytes are part of the file format: a fixed input must give the
// same bytes in every build type (optimised, debug, sanitizers) and with
// either engine. A change here means some expression is no longer evaluated
// and stored as it must be.
void ExpectRecordedOutputBytes(PipelineFixture& fixture) {
  struct Case {
    Int16 wordBits;
    Int16 shift;
    std::uint64_t expectedHash;
  };
  const Case cases[] = {
      {2, 37, 0x4a83a5f449957d8full},    {4, -501, 0xb9712547e83df9cdull},
      {8, 100, 0x4d514415d849215dull},   {16, 2047, 0xd591d05d4d3c3e34ull},
      {16, -2047, 0xce9160dd4e1ca25dull}, {8, 0, 0x43467efd1d5af933ull},
  };
  for (const Case& c : cases) {
    const auto input = PseudoRandomBytes(std::size_t(BlockBytes(c.wordBits)) * 5 / 2, 2026);
    const auto output = fixture.Run(input, c.wordBits, 17, true, c.shift);
    const std::uint64_t hash = Fnv1a(output);
    EXPECT_EQ(hash, c.expectedHash) << std::hex << "0x" << hash << std::dec << " for " << c.wordBits
                                    << "-bit words, shift " << c.shift;
  }
}

TEST_F(PipelineFixture, FixedInputGivesTheRecordedOutputBytesWithTheExtendedEngine) {
  UseEngine(EngineKind::Extended);
  ExpectRecordedOutputBytes(*this);
}

// Each vector path, made directly; skipped where the processor lacks its
// unit.
struct VectorPathPipeline : PipelineFixture, ::testing::WithParamInterface<EngineKind> {};

TEST_P(VectorPathPipeline, FixedInputGivesTheRecordedOutputBytes) {
  if (!ProcessorRunsEngine(GetParam())) GTEST_SKIP() << WhyEngineCannotRun(GetParam());
  UseEngine(GetParam());
  ASSERT_EQ(KindOf(engine), GetParam());
  ExpectRecordedOutputBytes(*this);
}

// Every vector kind this build has (see VectorEngineKindsOfThisBuild).
INSTANTIATE_TEST_SUITE_P(EveryVectorPath, VectorPathPipeline, ::testing::ValuesIn(VectorEngineKindsOfThisBuild()),
                         [](const auto& info) { return EngineTestName(info.param); });
