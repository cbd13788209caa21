// The whole-file benchmark's tools: the FFTW3f file loop must read and write
// binslide's words at every word length (its output is only a yardstick if it
// does binslide's job), and compare_words must take each length's words where
// the layout puts them. How close the loop comes to binslide's own output is
// checked with the benchmark script (bench_scripts_test.cpp).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/sample_word_codec.h"
#include "codec/word_lengths.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

// The build folder holding the FFTW3f file loop and the word comparison; null
// in a tree built without the loop.
#ifdef BINSLIDE_BENCH_BUILD_DIR
constexpr const char* kBenchBuildDir = BINSLIDE_BENCH_BUILD_DIR;
#else
constexpr const char* kBenchBuildDir = nullptr;
#endif

std::string BenchTool(const char* name) { return std::string(kBenchBuildDir) + "/" + name; }

int Centre(Int16 wordBits) { return 1 << (wordBits - 1); }

// 16 samples in the word's range adding up to zero: repeated through a block,
// they give a block without a mean and without a frequency -1 bin.
std::vector<int> ZeroMeanPeriod(Int16 wordBits, PseudoRandom& random) {
  const int centre = Centre(wordBits);
  for (;;) {
    std::vector<int> period(16);
    int sum = 0;
    for (std::size_t k = 0; k + 1 < period.size(); ++k) {
      period[k] = static_cast<int>(random.Below(static_cast<std::uint32_t>(2 * centre))) - centre;
      sum += period[k];
    }
    period.back() = -sum;
    if (period.back() >= -centre && period.back() < centre) return period;
  }
}

// ---------------------------------------------------------------- the file loop

// At shift 0 binslide's shift only puts the frequency -1 bin in the mean's
// place, so a block without either comes back unchanged. The input is packed
// and the output unpacked by the program's own codec, so a loop that reads or
// writes words otherwise than the program does fails here, unless it makes
// the same mistake both ways (the script's test then finds its output far
// from binslide's). Behind the two blocks of the file the loop adds
// binslide's extra block, read as zeros past the end: samples of -H, whose
// mean goes, so that block comes back as words H. One test for all four word
// lengths, as they share one patient planning (seconds).
TEST(FftwFileLoop, GivesBackABlockWithoutMeanAtShiftZero) {
  if (kBenchBuildDir == nullptr) {
    GTEST_SKIP() << "this tree has no FFTW3f file loop (configure with -DBINSLIDE_BENCH=ON, libfftw3-dev installed)";
  }
  ScratchDirectory scratch;
  const std::string wisdomSetting = "BINSLIDE_FFTW_WISDOM=" + scratch.File("plans.wisdom");
  PseudoRandom random{2027u};
  auto spectrum = std::make_unique<SpectrumBuffers>();
  for (const Int16 wordBits : kWordLengths) {
    SCOPED_TRACE(testing::Message() << wordBits << "-bit words");
    const std::size_t blockBytes = static_cast<std::size_t>(BlockBytes(wordBits));
    std::vector<std::vector<int>> periods;
    std::vector<std::uint8_t> input;
    for (int block = 0; block < 2; ++block) {
      periods.push_back(ZeroMeanPeriod(wordBits, random));
      for (std::size_t n = 0; n < spectrum->real.size(); ++n) spectrum->real[n] = Single(periods.back()[n % 16]);
      std::vector<std::uint8_t> bytes(blockBytes);
      EncodeBlock(wordBits, *spectrum, bytes);
      input.insert(input.end(), bytes.begin(), bytes.end());
    }
    const std::string in = scratch.File("in.raw");
    const std::string out = scratch.File("out-" + std::to_string(wordBits) + ".raw");
    WriteWholeFile(in, input);

    const CommandResult run =
        RunCommand({BenchTool("fftw_file_loop"), in, out, "0", std::to_string(wordBits)}, scratch.path.string(),
                   {wisdomSetting});
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
    const std::vector<std::uint8_t> output = ReadWholeFile(out);
    ASSERT_EQ(output.size(), 3 * blockBytes);
    for (std::size_t block = 0; block < 3; ++block) {
      DecodeBlock(wordBits, std::span(output).subspan(block * blockBytes, blockBytes), *spectrum);
      int wrong = 0;
      for (std::size_t n = 0; n < spectrum->real.size(); ++n) {
        const int expected = block < 2 ? periods[block][n % 16] : 0;
        if (spectrum->real[n] != Single(expected) && ++wrong <= 3) {
          ADD_FAILURE() << "block " << block + 1 << ", sample " << n + 1 << ": " << spectrum->real[n]
                        << " where the input gives " << expected;
        }
      }
      EXPECT_EQ(wrong, 0) << "samples of block " << block + 1 << " changed";
    }
  }
}

// ---------------------------------------------------------------- compare_words

// Pairs of files whose every word is known. The 2-bit words differ only in
// the first pair of bits of a byte and the 4-bit ones in one nibble, so a
// comparison that took its fields elsewhere in the byte would count other
// differences; the 16-bit pair differs by 1 least significant byte first and
// by 256 the other way round. Around the circle, the top word and the bottom
// one are 1 apart, and no two words are more than half the circle apart.
TEST(CompareWords, CountsEachLengthsWordsWhereTheyLie) {
  if (kBenchBuildDir == nullptr) GTEST_SKIP() << "this tree has no benchmark tools (-DBINSLIDE_BENCH=ON)";
  const struct {
    const char* label;
    const char* wordBits;  // empty: not given, 16
    std::vector<std::uint8_t> a, b;
    const char* expected;
  } cases[] = {
      {"2-bit", "2", {0x1B, 0x00, 0x55, 0x55}, {0xDB, 0x80, 0x55, 0x55},
       "87.5000 % of the words equal, 50.0000 % of the bytes, largest difference 2 of 4"},
      {"4-bit", "4", {0x3C, 0x0F}, {0x4C, 0x07},
       "50.0000 % of the words equal, 0.0000 % of the bytes, largest difference 8 of 16"},
      {"8-bit", "8", {0xFF, 0x10, 0x20}, {0x00, 0x10, 0x22},
       "33.3333 % of the words equal, 33.3333 % of the bytes, largest difference 2 of 256"},
      {"16-bit", "16", {0x00, 0x80, 0xFF, 0xFF}, {0x01, 0x80, 0x00, 0x00},
       "0.0000 % of the words equal, 25.0000 % of the bytes, largest difference 1 of 65536"},
      {"16-bit unless told", "", {0x00, 0x80, 0xFF, 0xFF}, {0x01, 0x80, 0x00, 0x00},
       "0.0000 % of the words equal, 25.0000 % of the bytes, largest difference 1 of 65536"},
      {"equal files", "4", {0x12, 0x34}, {0x12, 0x34},
       "100.0000 % of the words equal, 100.0000 % of the bytes, largest difference 0 of 16"},
  };
  ScratchDirectory scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteWholeFile(scratch.File("a.raw"), c.a);
    WriteWholeFile(scratch.File("b.raw"), c.b);
    std::vector<std::string> arguments = {BenchTool("compare_words"), "a.raw", "b.raw"};
    if (*c.wordBits != '\0') arguments.push_back(c.wordBits);
    const CommandResult run = RunCommand(arguments, scratch.path.string());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output, std::string(c.expected) + "\n");
  }
}

// A call the tools cannot honour is refused with its own status before
// anything is written.
TEST(CompareWords, AndTheLoopRefuseWhatTheyCannotCompareOrRead) {
  if (kBenchBuildDir == nullptr) GTEST_SKIP() << "this tree has no benchmark tools (-DBINSLIDE_BENCH=ON)";
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("three.raw"), {1, 2, 3});
  WriteWholeFile(scratch.File("two.raw"), {1, 2});
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    int exitStatus;
  } cases[] = {
      {"no such word length", {BenchTool("compare_words"), "two.raw", "two.raw", "3"}, 2},
      {"a word length with more after it", {BenchTool("compare_words"), "two.raw", "two.raw", "8x"}, 2},
      {"files of two lengths", {BenchTool("compare_words"), "two.raw", "three.raw", "8"}, 1},
      {"half a 16-bit word", {BenchTool("compare_words"), "three.raw", "three.raw"}, 1},
      {"the loop, no such word length", {BenchTool("fftw_file_loop"), "two.raw", "out.raw", "5", "12"}, 2},
      {"the loop, a word length with more after it",
       {BenchTool("fftw_file_loop"), "two.raw", "out.raw", "5", "16 bits"}, 2},
      {"the loop, a shift out of range", {BenchTool("fftw_file_loop"), "two.raw", "out.raw", "2048", "8"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const CommandResult run = RunCommand(c.arguments, scratch.path.string());
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output << run.errors;
    EXPECT_FALSE(run.errors.empty()) << "refused without saying why";
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.File("out.raw")));
}

}  // namespace
