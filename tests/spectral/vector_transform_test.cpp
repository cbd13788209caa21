// The vector engine against the extended engine, bit for bit: random blocks
// of every word length through the whole chain with a spread of shifts,
// silence, full-scale squares and tones; crafted blocks that drive each
// decision the vector rounding cannot settle alone; and the engine choice.
// BINSLIDE_SOAK_BLOCKS raises the number of random blocks (make soak); the
// slow trees lower it, and the shaped shifts and the arbitrary spectra, with
// the sizes of tests/support/test_sizes.h.
// Divisions: helpers; the differential test; the decisions; the choice.
#include "spectral/vector_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "codec/engine_word_codec.h"
#include "codec/sample_word_codec.h"
#include "codec/word_lengths.h"
#include "spectral/block_engine.h"
#include "spectral/radix4_transform.h"
#include "spectral/spectrum_shift.h"
#include "spectral/twiddle_tables.h"
#include "tests/support/crafted_blocks.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_sizes.h"

namespace {

/* ------------------------------- helpers ------------------------------ */

const TwiddleTables& Tables() {
  static const TwiddleTables tables = [] {
    TwiddleTables t;
    FillTwiddleTables(kTransformPoints, t.cosine, t.sine);
    return t;
  }();
  return tables;
}

// Every test below runs on each path of the vector engine that this build
// has (x86-64: AVX2, AVX-512 and the portable lanes; arm64: NEON and the
// portable lanes; elsewhere the portable lanes); on a processor without a
// path's unit a comparison cannot be made, and the test says so (skipped)
// instead of passing.
const std::vector<EngineKind> kVectorPaths = VectorEngineKindsOfThisBuild();

// The engine of each path, made once and kept to the end of the test run.
VectorEngine& EngineOf(EngineKind kind) {
  static BlockEngine* engines[5] = {};
  BlockEngine*& engine = engines[static_cast<int>(kind)];
  if (engine == nullptr) {
    engine = new BlockEngine;
    EXPECT_TRUE(CreateBlockEngine(*engine, kind));
    EXPECT_EQ(KindOf(*engine), kind);
    PrepareBlockEngine(*engine, Tables());
  }
  return *engine->vector;
}

// The path the running test compares with the extended engine.
VectorEngine* currentEngine = nullptr;
EngineKind currentKind = EngineKind::Extended;
VectorEngine& Current() { return *currentEngine; }

// Selects the path of a test, or skips it when the processor lacks the unit.
#define USE_VECTOR_PATH(kind)                                                                      \
  do {                                                                                             \
    if (!ProcessorRunsEngine(kind)) GTEST_SKIP() << WhyEngineCannotRun(kind)                       \
                                                 << ": nothing to compare";                        \
    currentEngine = &EngineOf(kind);                                                               \
    currentKind = kind;                                                                            \
  } while (false)

class VectorPath : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override { USE_VECTOR_PATH(GetParam()); }
};

std::string Hex(Single v) {
  std::ostringstream out;
  out << std::hex << std::setw(8) << std::setfill('0') << std::bit_cast<std::uint32_t>(v) << " ("
      << std::setprecision(9) << v << ")";
  return out.str();
}

// True when both arrays agree in every bit; otherwise reports the first
// difference.
bool SameBits(const std::string& label, const SpectrumBuffers& vector, const SpectrumBuffers& extended) {
  const SpectrumArray* vectorArrays[] = {&vector.real, &vector.imag};
  const SpectrumArray* extendedArrays[] = {&extended.real, &extended.imag};
  for (int a = 0; a < 2; ++a) {
    for (int i = 0; i < kTransformPoints; ++i) {
      const Single v = (*vectorArrays[a])[i], e = (*extendedArrays[a])[i];
      if (std::bit_cast<std::uint32_t>(v) != std::bit_cast<std::uint32_t>(e)) {
        ADD_FAILURE() << label << ": " << (a == 0 ? "real" : "imag") << "[" << i + 1 << "] vector " << Hex(v)
                      << ", extended " << Hex(e);
        return false;
      }
    }
  }
  return true;
}

void ExtendedForward(SpectrumBuffers& z) {
  ForwardTransform(z.real, z.imag, kTransformPoints, kTransformStages, Tables().cosine, Tables().sine);
}
void ExtendedInverse(SpectrumBuffers& z) {
  InverseTransform(z.real, z.imag, kTransformPoints, kTransformStages, Tables().cosine, Tables().sine);
}

// The faults the block loop checks before encoding.
constexpr int kFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The vector engine's entries: the transforms' own contracts, and the ones
// of a real block that the block loop runs.
// ShiftedInverseToReal: the shift and the inverse to a real block in one,
// against the shift followed by the extended inverse.
// ForwardOfWholeReal: the forward transform of a real block of whole numbers
// of magnitude at most vouchedMagnitude, as the block loop vouches for its
// decoded samples.
enum class Entry { Forward, Inverse, ForwardOfReal, ForwardOfWholeReal, InverseToReal, ShiftedInverseToReal };

Single vouchedMagnitude = 0.0f;

bool IsInverse(Entry entry) {
  return entry != Entry::Forward && entry != Entry::ForwardOfReal && entry != Entry::ForwardOfWholeReal;
}
bool IsToReal(Entry entry) { return entry == Entry::InverseToReal || entry == Entry::ShiftedInverseToReal; }

void RunVector(Entry entry, SpectrumBuffers& z, Int16 shift = 0) {
  switch (entry) {
    case Entry::Forward: VectorForwardTransform(Current(), z, Tables()); break;
    case Entry::Inverse: VectorInverseTransform(Current(), z, Tables()); break;
    case Entry::ForwardOfReal: VectorForwardTransformOfReal(Current(), z, Tables()); break;
    case Entry::ForwardOfWholeReal: VectorForwardTransformOfWholeReal(Current(), z, vouchedMagnitude, Tables()); break;
    case Entry::InverseToReal: VectorInverseTransformToReal(Current(), z, Tables()); break;
    case Entry::ShiftedInverseToReal: VectorShiftAndInverseTransformToReal(Current(), z, shift, Tables()); break;
  }
}

// One direction by each engine, in place; true when the arrays (only the
// real one after the inverse to a real block) and the faults raised are the
// same.
bool SameTransform(const std::string& label, SpectrumBuffers& vector, SpectrumBuffers& extended, Entry entry,
                   Int16 shift = 0) {
  std::feclearexcept(kFaults);
  RunVector(entry, vector, shift);
  const int vectorFaults = std::fetestexcept(kFaults);
  std::feclearexcept(kFaults);
  if (entry == Entry::ShiftedInverseToReal) ShiftSpectrum(extended, shift);
  if (IsInverse(entry)) {
    ExtendedInverse(extended);
  } else {
    ExtendedForward(extended);
  }
  const int extendedFaults = std::fetestexcept(kFaults);
  std::feclearexcept(kFaults);
  const std::string direction = label + (IsInverse(entry) ? ", after the inverse transform" : ", after the forward transform") +
                                (entry == Entry::ForwardOfReal || entry == Entry::ForwardOfWholeReal || IsToReal(entry) ? " (real block)" : "");
  EXPECT_EQ(vectorFaults, extendedFaults) << direction << ": faults raised";
  if (IsToReal(entry)) {
    SpectrumBuffers realOnly = extended;
    realOnly.imag = vector.imag;
    return SameBits(direction, vector, realOnly) && vectorFaults == extendedFaults;
  }
  return SameBits(direction, vector, extended) && vectorFaults == extendedFaults;
}

bool SameTransform(const std::string& label, SpectrumBuffers& vector, SpectrumBuffers& extended, bool inverse) {
  return SameTransform(label, vector, extended, inverse ? Entry::Inverse : Entry::Forward);
}

bool BothDirectionsAgree(const std::string& label, const SpectrumBuffers& input, bool inverse) {
  SpectrumBuffers vector = input, extended = input;
  return SameTransform(label, vector, extended, inverse);
}

// The whole chain through both engines; true when the arrays after decoding
// and after each transform and the output bytes agree. The vector side runs
// twice: with the transforms' own entries and the plain decoder, and as the
// block loop runs it (the codec that goes with the engine, whose decoder may
// leave the imaginary array as it was, the transforms of a real block); both
// encode with the engine's codec.
bool ChainsAgree(const std::string& label, Int16 wordBits, const std::vector<std::uint8_t>& input, Int16 shift) {
  SpectrumBuffers extended;
  DecodeBlock(wordBits, input, extended);
  for (const bool asTheBlockLoop : {false, true}) {
    const std::string chain = label + (asTheBlockLoop ? " (as the block loop)" : "");
    SpectrumBuffers vector, reference = extended;
    vector.imag.fill(asTheBlockLoop ? std::numeric_limits<Single>::quiet_NaN() : 3.0f);
    if (asTheBlockLoop) {
      DecodeRealPartForEngine(currentKind, wordBits, input, vector);
      vector.imag.fill(0.0f);  // for the comparison only: the transform below ignores what was there
      if (!SameBits(chain + ", after decoding", vector, reference)) return false;
      vector.imag.fill(std::numeric_limits<Single>::quiet_NaN());
    } else {
      DecodeBlock(wordBits, input, vector);  // must clear the imaginary array
      if (!SameBits(chain + ", after decoding", vector, reference)) return false;
    }
    vouchedMagnitude = LargestDecodedMagnitude(wordBits);
    if (!SameTransform(chain, vector, reference, asTheBlockLoop ? Entry::ForwardOfWholeReal : Entry::Forward)) return false;
    if (asTheBlockLoop) {
      if (!SameTransform(chain, vector, reference, Entry::ShiftedInverseToReal, shift)) return false;
    } else {
      ShiftSpectrum(vector, shift);
      ShiftSpectrum(reference, shift);
      if (!SameTransform(chain, vector, reference, Entry::Inverse)) return false;
    }
    std::vector<std::uint8_t> vectorBytes(input.size()), extendedBytes(input.size());
    EncodeBlockForEngine(currentKind, wordBits, vector, vectorBytes);
    EncodeBlock(wordBits, reference, extendedBytes);
    for (std::size_t k = 0; k < input.size(); ++k) {
      if (vectorBytes[k] != extendedBytes[k]) {
        ADD_FAILURE() << chain << ": output byte " << k << " vector " << int(vectorBytes[k]) << ", extended "
                      << int(extendedBytes[k]);
        return false;
      }
    }
  }
  return true;
}

int BlockBytesOf(Int16 wordBits) { return kTransformPoints * wordBits / 8; }

// Packs sample values (-H..H-1) into the block layout of the word length.
std::vector<std::uint8_t> PackSamples(Int16 wordBits, const std::vector<int>& samples) {
  SpectrumBuffers values;
  for (int j = 0; j < kTransformPoints; ++j) values.real[j] = Single(samples[j]);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BlockBytesOf(wordBits)));
  EncodeBlock(wordBits, values, bytes);
  return bytes;
}

// Silence, full-scale squares of several periods, and tones near full scale.
std::vector<std::vector<std::uint8_t>> ShapedBlocks(Int16 wordBits, std::mt19937& rng) {
  const int H = 1 << (wordBits - 1);
  std::vector<std::vector<std::uint8_t>> blocks;
  blocks.push_back(PackSamples(wordBits, std::vector<int>(kTransformPoints, 0)));
  for (int period : {2, 3, 16, 100, 4096}) {
    std::vector<int> square(kTransformPoints);
    for (int j = 0; j < kTransformPoints; ++j) square[j] = (j % period) < (period + 1) / 2 ? H - 1 : -H;
    blocks.push_back(PackSamples(wordBits, square));
  }
  std::uniform_real_distribution<double> cycles(0.0, 2048.0), phase(0.0, 2 * std::numbers::pi);
  for (int tone = 0; tone < 6; ++tone) {
    const double f = tone < 2 ? std::floor(cycles(rng)) : cycles(rng), p = phase(rng);
    std::vector<int> samples(kTransformPoints);
    for (int j = 0; j < kTransformPoints; ++j) {
      samples[j] = static_cast<int>(std::lround((H - 0.5) * std::sin(2 * std::numbers::pi * f * j / 4096 + p) - 0.5));
    }
    blocks.push_back(PackSamples(wordBits, samples));
  }
  return blocks;
}

// 2000 random blocks per word length; make soak asks for more, and the slow
// trees for fewer.
int RandomBlocksPerWordLength() { return TestSize("BINSLIDE_SOAK_BLOCKS", 2000); }

// How many of the edge shifts each shaped block is run with, all seven unless
// the tree asks for fewer (under an emulator, where the software extended
// type makes every reference chain slow).
int ShiftsPerShapedBlock() { return TestSize("BINSLIDE_SHAPED_SHIFTS", 7); }

/* ------------------------- the differential test ---------------------- */

class EngineDifferential : public ::testing::TestWithParam<std::tuple<EngineKind, int>> {
 protected:
  void SetUp() override { USE_VECTOR_PATH(std::get<0>(GetParam())); }
};

TEST_P(EngineDifferential, RandomAndShapedBlocksGiveTheSameArraysAndBytes) {
  const auto wordBits = static_cast<Int16>(std::get<1>(GetParam()));
  std::mt19937 rng(7000u + static_cast<unsigned>(wordBits));
  std::uniform_int_distribution<int> byte(0, 255), anyShift(-2047, 2047);
  const Int16 edgeShifts[] = {-2047, -2046, -1, 0, 1, 2046, 2047};
  int shiftIndex = 0;
  auto nextShift = [&] {
    const int k = shiftIndex++;
    return k % 3 == 0 ? edgeShifts[(k / 3) % 7] : static_cast<Int16>(anyShift(rng));
  };

  const int shapedShifts = ShiftsPerShapedBlock();
  int shapedBlock = 0;
  for (const auto& block : ShapedBlocks(wordBits, rng)) {
    // Each block starts at another edge shift, so that fewer shifts still
    // take turns over all seven.
    for (int k = 0; k < shapedShifts && k < 7; ++k) {
      const Int16 shift = edgeShifts[(shapedBlock + k) % 7];
      ASSERT_TRUE(ChainsAgree(std::to_string(wordBits) + "-bit shaped block, shift " + std::to_string(shift),
                              wordBits, block, shift));
    }
    ++shapedBlock;
  }
  const int count = RandomBlocksPerWordLength();
  const VectorDecisionCounts before = Current().counts;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(BlockBytesOf(wordBits)));
  for (int n = 0; n < count; ++n) {
    for (auto& b : block) b = static_cast<std::uint8_t>(byte(rng));
    const Int16 shift = nextShift();
    ASSERT_TRUE(ChainsAgree(std::to_string(wordBits) + "-bit random block " + std::to_string(n) + ", shift " +
                                std::to_string(shift),
                            wordBits, block, shift));
  }
  // The comparison means something only if the vector passes did the work:
  // decoded blocks never underflow, and their first passes are whole numbers.
  const VectorDecisionCounts& after = Current().counts;
  EXPECT_EQ(after.redoneTransforms, before.redoneTransforms);
  EXPECT_EQ(after.repeatedFirstPasses, before.repeatedFirstPasses);
  EXPECT_EQ(after.wholeNumberFirstPasses - before.wholeNumberFirstPasses, 2 * count);  // both vector chains
}

INSTANTIATE_TEST_SUITE_P(EveryWordLength, EngineDifferential,
                         ::testing::Combine(::testing::ValuesIn(kVectorPaths), ::testing::Values(2, 4, 8, 16)),
                         [](const auto& info) {
                           return EngineTestName(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param)) +
                                  "Bit";
                         });

// Spectra the decoder cannot produce: full-range complex values, mixed
// magnitudes, and values so small that the passes underflow.
TEST_P(VectorPath, ArbitrarySpectraGiveTheSameArrays) {
  std::mt19937 rng(91u);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  const std::pair<int, int> exponents[] = {{15, 15}, {27, 27}, {-20, 27}, {-60, 60}, {-135, -110}, {-149, 100}};
  const int spectraPerRange = TestSize("BINSLIDE_SPECTRA_PER_RANGE", 20);
  for (const auto& [low, high] : exponents) {
    std::uniform_int_distribution<int> exponent(low, high);
    for (int n = 0; n < spectraPerRange; ++n) {
      SpectrumBuffers z;
      for (auto& v : z.real) v = Single(std::ldexp(mantissa(rng), exponent(rng)));
      for (auto& v : z.imag) v = Single(std::ldexp(mantissa(rng), exponent(rng)));
      const std::string label = "exponents " + std::to_string(low) + ".." + std::to_string(high) + " #" +
                                std::to_string(n);
      ASSERT_TRUE(BothDirectionsAgree(label, z, false));
      ASSERT_TRUE(BothDirectionsAgree(label, z, true));
    }
  }
}

// The forward transform of a real block whose caller vouches for whole
// numbers: at the largest magnitude whose first pass runs untested (a quarter
// of the pass's limit), just above it (the pass then witnesses, as for any
// real block) and far above it, random whole numbers filling the range and
// blocks at its two ends give the extended engine's bits.
TEST_P(VectorPath, WholeRealBlocksVouchedForGiveTheSameArrays) {
  std::mt19937 rng(57u);
  const Single edge = Current().wholeNumberLimits[0] / 4;
  const struct {
    const char* label;
    Single magnitude;
    bool untested;
  } ranges[] = {{"at the untested edge", edge, true}, {"above it", 2 * edge, false}, {"2^23", 0x1p23f, false}};
  for (const auto& range : ranges) {
    const auto m = static_cast<std::int32_t>(range.magnitude);
    std::uniform_int_distribution<std::int32_t> whole(-m, m);
    for (int n = 0; n < 6; ++n) {
      SpectrumBuffers z;
      for (int i = 0; i < kTransformPoints; ++i) {
        const std::int32_t v = n == 0 ? -m : n == 1 ? (i % 2 == 0 ? m : -m) : whole(rng);
        z.real[static_cast<std::size_t>(i)] = Single(v);
      }
      SpectrumBuffers vector = z, extended = z;
      vector.imag.fill(std::numeric_limits<Single>::quiet_NaN());  // ignored, as the block loop leaves it
      vouchedMagnitude = range.magnitude;
      const VectorDecisionCounts before = Current().counts;
      ASSERT_TRUE(SameTransform(std::string(range.label) + " #" + std::to_string(n), vector, extended,
                                Entry::ForwardOfWholeReal));
      if (range.untested) {
        EXPECT_EQ(Current().counts.wholeNumberFirstPasses, before.wholeNumberFirstPasses + 1) << range.label;
        EXPECT_EQ(Current().counts.repeatedFirstPasses, before.repeatedFirstPasses) << range.label;
      } else if (n >= 2) {
        // Random values this large give t values beyond the limit: the
        // witness finds them, and the pass runs again with its tests.
        EXPECT_EQ(Current().counts.repeatedFirstPasses, before.repeatedFirstPasses + 1) << range.label << " #" << n;
      }
    }
  }
}

// The block loop's shift and inverse in one: the first pass reads the
// shifted values through windows laid out for the spectrum's address and the
// shift, which must follow both when they change (shifts at the edges, the
// filled bins, runs across the middle), and a transform handed back to the
// extended engine must still be shifted.
TEST_P(VectorPath, TheShiftReadInPlaceIsTheShift) {
  std::mt19937 rng(17u);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  const auto spectrumOf = [&](int low, int high) {
    std::uniform_int_distribution<int> exponent(low, high);
    SpectrumBuffers z;
    for (auto& v : z.real) v = Single(std::ldexp(mantissa(rng), exponent(rng)));
    for (auto& v : z.imag) v = Single(std::ldexp(mantissa(rng), exponent(rng)));
    return z;
  };
  const Int16 shifts[] = {-2047, -2046, -100, -8, -1, 0, 1, 7, 37, 1024, 2046, 2047, 37};
  SpectrumBuffers other;  // a second address for the same shifts
  for (const Int16 shift : shifts) {
    for (SpectrumBuffers* at : {&other, static_cast<SpectrumBuffers*>(nullptr)}) {
      const SpectrumBuffers input = spectrumOf(-20, 27);
      SpectrumBuffers here = input, extended = input;
      SpectrumBuffers& vector = at != nullptr ? (*at = input) : here;
      ASSERT_TRUE(SameTransform("shift " + std::to_string(shift) + (at != nullptr ? " (second array)" : ""), vector,
                                extended, Entry::ShiftedInverseToReal, shift));
    }
  }
  for (const Int16 shift : {Int16(-37), Int16(0), Int16(100)}) {
    const std::int64_t redoneBefore = Current().counts.redoneTransforms;
    SpectrumBuffers vector = spectrumOf(-135, -110), extended = vector;
    ASSERT_TRUE(SameTransform("underflowing, shift " + std::to_string(shift), vector, extended,
                              Entry::ShiftedInverseToReal, shift));
    EXPECT_EQ(Current().counts.redoneTransforms, redoneBefore + 1) << "shift " << shift;
  }
}

/* ---------------------------- the decisions --------------------------- */

// Runs one direction on a crafted spectrum and reports how the decision
// counts moved.
VectorDecisionCounts CountsFor(const SpectrumBuffers& input, bool inverse, const std::string& label) {
  const VectorDecisionCounts before = Current().counts;
  EXPECT_TRUE(BothDirectionsAgree(label, input, inverse));
  const VectorDecisionCounts after = Current().counts;
  VectorDecisionCounts moved;
  moved.exactTies = after.exactTies - before.exactTies;
  moved.wholeNumberFirstPasses = after.wholeNumberFirstPasses - before.wholeNumberFirstPasses;
  moved.repeatedFirstPasses = after.repeatedFirstPasses - before.repeatedFirstPasses;
  moved.recomputedRotations = after.recomputedRotations - before.recomputedRotations;
  moved.recomputedEighthTurns = after.recomputedEighthTurns - before.recomputedEighthTurns;
  moved.repeatedLastPassSteps = after.repeatedLastPassSteps - before.repeatedLastPassSteps;
  moved.recomputedTinyValues = after.recomputedTinyValues - before.recomputedTinyValues;
  moved.redoneTransforms = after.redoneTransforms - before.redoneTransforms;
  return moved;
}

// A lone element (a, b) at group position j of the first stage gives
// X[j + 1024] = co1*a + si1*b there. With a = 3072 and b = 0 the exact value
// co1*3072 is a midpoint for the first suitable j (a true tie): the forward
// transform's first pass knows it exact without a test (whole numbers), the
// inverse's tests it and finds no error. The crafted blocks add a nudge of
// 2^-58 that the double sum loses, leaving a midpoint with an error behind
// it; in the forward transform the nudge is no whole number, so the first
// pass runs again with its midpoints tested.
TEST_P(VectorPath, RotationOnAMidpointWithAndWithoutError) {
  const auto found = ExactMidpointRotationBlock(Tables());
  ASSERT_TRUE(found.has_value()) << "no position gives an exact midpoint";
  const CraftedBlock& exact = *found;
  VectorDecisionCounts counts = CountsFor(exact.block, false, exact.label);
  EXPECT_EQ(counts.wholeNumberFirstPasses, 1) << exact.label;
  EXPECT_EQ(counts.recomputedRotations, 0) << exact.label;
  counts = CountsFor(ReversedBlock(exact.block), true, exact.label);
  EXPECT_GE(counts.exactTies, 1) << exact.label;
  EXPECT_EQ(counts.recomputedRotations, 0) << exact.label;
  EXPECT_EQ(counts.redoneTransforms, 0) << exact.label;

  const auto nudgedBlocks = RoundedMidpointRotationBlocks(Tables(), 1);
  ASSERT_EQ(nudgedBlocks.size(), 1u) << "no position gives a rounded midpoint";
  const CraftedBlock& nudged = nudgedBlocks.front();
  for (const bool inverse : {false, true}) {
    counts = CountsFor(inverse ? ReversedBlock(nudged.block) : nudged.block, inverse, nudged.label);
    EXPECT_GE(counts.recomputedRotations, 1) << nudged.label;
    EXPECT_EQ(counts.repeatedFirstPasses, inverse ? 0 : 1) << nudged.label;
    EXPECT_EQ(counts.redoneTransforms, 0) << nudged.label;
  }
}

// The three rotations of a general butterfly share one midpoint test: a
// block where only the first, only the second or only the third is a
// candidate must be settled on that rotation (the bits say so: its value
// rounds differently in double), its x or its y, in a wide pass (stage 1)
// and in the last pass (stages 4 and 5).
TEST_P(VectorPath, EachRotationOfAButterflyAloneOnAMidpointIsRecomputed) {
  for (const int stage : {1, 4, 5}) {
    for (const int rotation : {1, 2, 3}) {
      for (const RotatedPart part : {RotatedPart::Real, RotatedPart::Imag}) {
        const auto found = RoundedMidpointOfOneRotationBlock(Tables(), rotation, stage, part);
        ASSERT_TRUE(found.has_value()) << "no position of stage " << stage << " puts rotation " << rotation
                                       << (part == RotatedPart::Real ? " (x)" : " (y)")
                                       << " alone on a rounded midpoint";
        for (const bool inverse : {false, true}) {
          const VectorDecisionCounts counts =
              CountsFor(inverse ? ReversedBlock(found->block) : found->block, inverse, found->label);
          EXPECT_GE(counts.recomputedRotations, 1) << found->label;
          EXPECT_EQ(counts.redoneTransforms, 0) << found->label;
        }
      }
    }
  }
}

// The eighth turn's four rotated stores, x1 = (t1i + t1r)*c,
// y1 = (t1i - t1r)*c, x3 = (t3i - t3r)*c and y3 = -(t3i + t3r)*c, share one
// near-midpoint test. The crafted block's lone element (a, b) gives
// t1 = t3 = (a, b) and so puts x1 and y3 near a midpoint; two elements, at
// the eighth-turn position (X[i0]) and Q = 1024 after it (X[i1]), give
// t1 = (u2 + w4, w2 - u4) and t3 = (u2 - w4, w2 + u4) with u2 = x0, w2 = y0,
// u4 = x1, w4 = y1, which puts each store alone near it (the halves are
// exact, and so are the sums). In a wide pass and in the last pass.
TEST_P(VectorPath, EighthTurnNearAMidpointIsRecomputed) {
  const auto found = NearMidpointEighthTurnBlock();
  ASSERT_TRUE(found.has_value()) << "no eighth-turn operand found";
  const Single a = found->block.real[512], b = found->block.imag[512];
  struct Alone {
    const char* store;
    Single x0, y0, x1, y1;  // t1, t3 = (a, b) and 0 in the arrangement that store needs
  };
  const Alone alone[] = {
      {"x1", a / 2, b / 2, -b / 2, a / 2},   // t1 = (a, b), t3 = 0
      {"y1", -a / 2, b / 2, -b / 2, -a / 2},  // t1 = (-a, b)
      {"x3", -a / 2, b / 2, b / 2, a / 2},   // t3 = (-a, b), t1 = 0
      {"y3", a / 2, b / 2, b / 2, -a / 2},   // t3 = (a, b)
  };
  // The same in the last pass: elements below Q of stage 4 (Q = 16) or 5
  // (Q = 4) stay where they are through the stages before, as their
  // butterflies' first elements, and meet that stage's eighth turn at Q / 2.
  std::vector<CraftedBlock> blocks;
  for (const int Q : {1024, 16, 4}) {
    const std::size_t i0 = static_cast<std::size_t>(Q / 2), i1 = i0 + static_cast<std::size_t>(Q);
    const std::string where = " (eighth turn of Q = " + std::to_string(Q) + ")";
    CraftedBlock lone{found->label + where, {}};
    lone.block.real[i0] = a, lone.block.imag[i0] = b;
    blocks.push_back(lone);
    for (const Alone& one : alone) {
      CraftedBlock c{found->label + ", " + one.store + " alone" + where, {}};
      c.block.real[i0] = one.x0, c.block.imag[i0] = one.y0;
      c.block.real[i1] = one.x1, c.block.imag[i1] = one.y1;
      blocks.push_back(c);
    }
  }
  for (const CraftedBlock& crafted : blocks) {
    for (const bool inverse : {false, true}) {
      const SpectrumBuffers input = inverse ? ReversedBlock(crafted.block) : crafted.block;
      const VectorDecisionCounts counts = CountsFor(input, inverse, crafted.label);
      EXPECT_GE(counts.recomputedEighthTurns, 1) << crafted.label;
      EXPECT_EQ(counts.redoneTransforms, 0) << crafted.label;
    }
  }
}

// A lone element at the eighth-turn position whose value (b + a)*c lies one
// double ulp from a midpoint: inside the 3-ulp margin, so it is recomputed.
TEST_P(VectorPath, EighthTurnOneDoubleUlpFromAMidpointIsRecomputed) {
  SpectrumBuffers z;
  z.real[512] = 0x1.594b5p+0f;
  z.imag[512] = 0x1.7b5cep-34f;
  const double d = (double(z.imag[512]) + double(z.real[512])) * double(0.70710677f);
  const auto low = std::bit_cast<std::uint64_t>(d) & 0x1FFFFFFFu;
  ASSERT_EQ(low > 0x10000000u ? low - 0x10000000u : 0x10000000u - low, 1u) << "not one ulp from a midpoint";
  for (const bool inverse : {false, true}) {
    const VectorDecisionCounts counts = CountsFor(inverse ? ReversedBlock(z) : z, inverse, "eighth turn one ulp off");
    EXPECT_GE(counts.recomputedEighthTurns, 1);
    EXPECT_EQ(counts.redoneTransforms, 0);
  }
}

// The eighth turn's margin is 3 ulps of D on either side of a midpoint: no
// less, which the rounding argument needs, and no more. A lone element (a, b)
// whose x1 = (b + a)*c (and y3, its negation) lies k ulps from a midpoint,
// while y1 = x3 = (b - a)*c lies far from one, is recomputed for |k| <= 3 and
// not for |k| = 4 or 5; at the first pass's eighth turn and, at Q / 2 of
// stages 4 and 5 (see EighthTurnNearAMidpointIsRecomputed), the last pass's.
TEST_P(VectorPath, EighthTurnIsRecomputedWithinThreeDoubleUlpsOfAMidpointOnly) {
  constexpr int kMargin = 3, kFarthest = 5;
  const double c = double(0.70710677f);
  const auto ulpsFromMidpoint = [](double d) {
    return static_cast<int>(std::bit_cast<std::uint64_t>(d) & 0x1FFFFFFFu) - 0x10000000;
  };
  // For a few a, the b that cancels a*c's distance to its nearest midpoint,
  // and its neighbouring singles: each ulp of b moves the double sum b + a
  // by at most one of its ulps, so every k near zero turns up.
  struct Operands {
    bool found = false;
    Single a = 0.0f, b = 0.0f;
  };
  Operands at[2 * kFarthest + 1];
  int missing = 2 * kFarthest + 1;
  Single a = 0x1.594b5p+0f;
  for (int n = 0; n < 256 && missing > 0; ++n, a = std::nextafter(a, 2.0f)) {
    const double p = double(a) * c;
    int exponent = 0;
    std::frexp(p, &exponent);
    const double ulp = std::ldexp(1.0, exponent - 24);
    const Single nearest = Single(((std::floor(p / ulp) + 0.5) * ulp - p) / c);
    for (int step = -128; step <= 128; ++step) {
      const Single b = std::bit_cast<Single>(std::bit_cast<std::int32_t>(nearest) + step);
      const int k = ulpsFromMidpoint((double(b) + double(a)) * c);
      if (std::abs(k) > kFarthest || at[k + kFarthest].found) continue;
      if (std::abs(ulpsFromMidpoint((double(b) - double(a)) * c)) <= 2 * kFarthest) continue;
      at[k + kFarthest] = {true, a, b};
      --missing;
    }
  }
  for (int k = -kFarthest; k <= kFarthest; ++k) {
    const Operands& operands = at[k + kFarthest];
    ASSERT_TRUE(operands.found) << "no operands put (b + a)*c " << k << " ulps from a midpoint";
    for (const std::size_t position : {512u, 8u, 2u}) {
      SpectrumBuffers lone;
      lone.real[position] = operands.a;
      lone.imag[position] = operands.b;
      std::ostringstream label;
      label << std::hexfloat << "a = " << operands.a << ", b = " << operands.b << " at element " << position
            << ": (b + a)*c " << k << " ulps from a midpoint";
      for (const bool inverse : {false, true}) {
        const VectorDecisionCounts counts = CountsFor(inverse ? ReversedBlock(lone) : lone, inverse, label.str());
        if (std::abs(k) <= kMargin) {
          EXPECT_GE(counts.recomputedEighthTurns, 1) << label.str();
        } else {
          EXPECT_EQ(counts.recomputedEighthTurns, 0) << label.str();
        }
        EXPECT_EQ(counts.redoneTransforms, 0) << label.str();
      }
    }
  }
}

// Finite spectra whose values overflow or turn into NaN inside the
// transform: each path must raise the extended engine's faults (and give its
// bits where they are numbers), in both directions and, where the spectrum is
// real, in the forward transform of a real block too (which computes every
// output; only the inverse to a real block leaves some out). The NaN payloads
// may differ between the x87 and the vector units, so only the faults are
// compared where NaNs come out.
TEST_P(VectorPath, FiniteSpectraRaiseTheExtendedEnginesFaults) {
  constexpr Single kMax = std::numeric_limits<Single>::max();
  const Single nan = std::numeric_limits<Single>::quiet_NaN();
  const auto bits = [](std::uint32_t pattern) { return std::bit_cast<Single>(pattern); };
  struct Case {
    const char* label;
    std::vector<std::tuple<int, Single, Single>> elements;  // 0-based index, real, imag
  };
  // The junk lanes: lane 7 of the first pass's middle vector holds the
  // general butterfly at element 519, whose t values (A, -A) rotate to about
  // sqrt(2)*A*cos(2*pi*7/4096), below the largest single, while the eighth
  // turn the other lanes compute gives 2*A*c above it. The NaN at element 7
  // meets every later value of that butterfly in the second stage, so
  // nothing else overflows.
  const Single A = Single(double(kMax) / (2 * double(0.70710677f)) * (1 + 1e-5));
  // The last two reach an infinity in one lane of a rotation whose other lane
  // lies on a midpoint: the rounding error of the midpoint's sum must not be
  // formed on the infinite lane too (inf - inf, an invalid operation the
  // extended engine never meets).
  const Case cases[] = {
      {"overflowing eighth turn in a junk lane", {{519, A, -A}, {7, nan, 0.0f}}},
      {"quiet NaN", {{0, nan, 0.0f}, {100, 1.0f, 2.0f}}},
      {"quiet NaN alone in the imaginary part", {{3000, 0.0f, nan}}},
      {"infinity in a unit lane (element 1 + element 2049 overflows)", {{0, kMax, 0.0f}, {2048, kMax, 0.0f}}},
      {"infinity in the eighth-turn lane", {{512, kMax, 0.0f}, {2560, kMax, 0.0f}}},
      {"largest singles everywhere in one butterfly", {{5, kMax, kMax}, {1029, kMax, -kMax}, {2053, -kMax, kMax}}},
      {"an infinity beside a midpoint (complex)",
       {{881, bits(0x7e7fffff), bits(0xfeffffff)}, {3509, bits(0xff3504f2), bits(0x7e7fffff)}}},
      {"an infinity beside a midpoint (real)", {{1395, bits(0x7f000000), 0.0f}, {1695, bits(0x7f2aaaaa), 0.0f}}},
  };
  for (const Case& c : cases) {
    bool real = true;
    for (const auto& element : c.elements) real = real && std::get<2>(element) == 0.0f;
    for (const Entry entry : {Entry::Forward, Entry::Inverse, Entry::ForwardOfReal}) {
      if (entry == Entry::ForwardOfReal && !real) continue;
      const bool inverse = IsInverse(entry);
      SpectrumBuffers z;
      for (const auto& [index, re, im] : c.elements) z.real[index] = re, z.imag[index] = im;
      if (inverse) z = ReversedBlock(z);
      SpectrumBuffers vector = z, extended = z;
      std::feclearexcept(kFaults);
      RunVector(entry, vector);
      const int vectorFaults = std::fetestexcept(kFaults);
      std::feclearexcept(kFaults);
      inverse ? ExtendedInverse(extended) : ExtendedForward(extended);
      const int extendedFaults = std::fetestexcept(kFaults);
      std::feclearexcept(kFaults);
      const std::string label = std::string(c.label) +
                                (entry == Entry::Inverse ? ", inverse" : entry == Entry::Forward ? ", forward" : ", forward of a real block");
      EXPECT_EQ(vectorFaults, extendedFaults)
          << label << ": overflow " << bool(vectorFaults & FE_OVERFLOW) << " vs " << bool(extendedFaults & FE_OVERFLOW)
          << ", invalid " << bool(vectorFaults & FE_INVALID) << " vs " << bool(extendedFaults & FE_INVALID);
      for (int i = 0; i < kTransformPoints; ++i) {
        for (const auto& [v, e] : {std::pair{vector.real[i], extended.real[i]}, std::pair{vector.imag[i], extended.imag[i]}}) {
          if (std::isnan(v) || std::isnan(e)) {
            EXPECT_TRUE(std::isnan(v) && std::isnan(e)) << label << ": element " << i + 1;
          } else {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(e)) << label << ": element " << i + 1;
          }
        }
      }
    }
  }
}

// A lone element small enough that a rotation of the first stage gives a
// subnormal single: the underflow flag hands the transform back.
TEST_P(VectorPath, SubnormalProductsInTheFirstPassesRedoTheTransform) {
  for (const bool inverse : {false, true}) {
    SpectrumBuffers z;
    z.real[inverse ? kTransformPoints - 1 - 5 : 5] = 0x1.8p-120f;  // position 6: sine[6] * a is subnormal
    const VectorDecisionCounts counts = CountsFor(z, inverse, "lone 1.5 * 2^-120 at position 6");
    EXPECT_EQ(counts.redoneTransforms, 1);
  }
}

// Values that stay normal through the first four stages and become subnormal
// in the rotations of the fifth: the last pass runs that step again and
// recomputes those vectors.
TEST_P(VectorPath, SubnormalRotationsInTheLastPassAreRecomputed) {
  bool found = false;
  for (int position = 1; position <= 64 && !found; ++position) {
    for (int exponent = -100; exponent >= -126 && !found; --exponent) {
      SpectrumBuffers z;
      z.real[position] = std::ldexp(1.25f, exponent);
      const VectorDecisionCounts counts =
          CountsFor(z, false, "lone 1.25 * 2^" + std::to_string(exponent) + " at " + std::to_string(position + 1));
      found = counts.repeatedLastPassSteps > 0 && counts.recomputedTinyValues > 0 && counts.redoneTransforms == 0;
    }
  }
  EXPECT_TRUE(found) << "no lone element took the last pass's subnormal path";
}

/* ------------------------------ the choice ---------------------------- */

INSTANTIATE_TEST_SUITE_P(EveryVectorPath, VectorPath, ::testing::ValuesIn(kVectorPaths),
                         [](const auto& info) { return EngineTestName(info.param); });

// What the choice guarantees, whatever the processor: the program only ever
// takes an engine the processor runs (so the one binary runs on any processor
// of its architecture); without a request it takes the widest vector unit the
// processor has, and none under NO87; a request is granted exactly when the
// processor runs the engine asked for (and NO87 does not keep its unit out),
// and refused with a line that names it otherwise.
TEST(EngineChoice, TakesOnlyWhatTheProcessorRunsAndTheWidestUnitByDefault) {
  // Doubles per register of each vector unit; the others use none.
  const auto unitWidth = [](EngineKind kind) {
    switch (kind) {
      case EngineKind::Avx512: return 8;
      case EngineKind::Avx2: return 4;
      case EngineKind::Neon: return 2;
      case EngineKind::Extended:
      case EngineKind::Portable: break;
    }
    return 0;
  };
  const EngineKind every[] = {EngineKind::Extended, EngineKind::Portable, EngineKind::Avx2, EngineKind::Avx512,
                              EngineKind::Neon};
  const EngineChoice fastest = ChooseEngine(false, nullptr);
  const EngineChoice plain = ChooseEngine(true, nullptr);
  EXPECT_EQ(fastest.refusal, "");
  EXPECT_EQ(plain.refusal, "");
  EXPECT_TRUE(ProcessorRunsEngine(fastest.kind)) << EngineName(fastest.kind);
  EXPECT_TRUE(ProcessorRunsEngine(plain.kind)) << EngineName(plain.kind);
  EXPECT_EQ(unitWidth(plain.kind), 0) << "NO87 took " << EngineName(plain.kind);
  EXPECT_EQ(ChooseEngine(false, "").kind, fastest.kind) << "an empty request is no request";
  for (const EngineKind kind : every) {
    EXPECT_TRUE(ProcessorRunsEngine(kind) == WhyEngineCannotRun(kind).empty()) << EngineName(kind);
    if (ProcessorRunsEngine(kind)) {
      EXPECT_GE(unitWidth(fastest.kind), unitWidth(kind)) << "the processor runs " << EngineName(kind);
    }
    // Asked for by name, with and without NO87.
    const std::string asked = std::string("BINSLIDE_ENGINE=") + EngineName(kind);
    for (const bool no87 : {false, true}) {
      const EngineChoice choice = ChooseEngine(no87, EngineName(kind));
      const bool granted = ProcessorRunsEngine(kind) && !(no87 && unitWidth(kind) > 0);
      if (granted) {
        EXPECT_EQ(choice.kind, kind);
        EXPECT_EQ(choice.refusal, "") << asked;
      } else {
        EXPECT_TRUE(choice.refusal.starts_with(asked)) << choice.refusal;
        EXPECT_EQ(choice.refusal.find('\n'), std::string::npos) << "one line";
      }
    }
  }
  const EngineChoice unknown = ChooseEngine(false, "AVX2\x1b[2J");
  EXPECT_EQ(unknown.refusal,
            "BINSLIDE_ENGINE=AVX2?[2J names no engine: extended, portable, avx2, avx512 or neon");
}

}  // namespace
