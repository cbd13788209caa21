// The vector codec against the extended one: the same decoded values for every
// byte pattern, and the same bytes (or the same report) when encoding values
// at the rounding and range edges of each word length.
#include "codec/vector_word_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "codec/sample_word_codec.h"
#include "codec/word_lengths.h"
#include "spectral/vector_transform.h"
#include "tests/support/test_helpers.h"

namespace {

constexpr const char* kNoVectorUnit = "this build or processor has no vector codec unit: nothing to compare";

// The codec's unit: AVX2 on x86-64, NEON (always there) on arm64.
bool ProcessorRunsVectorCodec() {
#if defined(BINSLIDE_ARCH_ARM64)
  return ProcessorRunsEngine(EngineKind::Neon);
#else
  return ProcessorRunsEngine(EngineKind::Avx2);
#endif
}

TEST(VectorWordCodec, DecodesEveryBytePatternAsTheExtendedDecoder) {
  if (!ProcessorRunsVectorCodec()) GTEST_SKIP() << kNoVectorUnit;
  for (const Int16 wordBits : kWordLengths) {
    SCOPED_TRACE(testing::Message() << "word length " << wordBits);
    // Every byte value at every position modulo 256, and neighbours scattered.
    std::vector<std::uint8_t> input(std::size_t(BlockBytes(wordBits)));
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 167 + i / 256);
    SpectrumBuffers vector, extended;
    vector.imag.fill(std::numeric_limits<Single>::quiet_NaN());
    VectorDecodeBlock(wordBits, input, vector);
    DecodeBlock(wordBits, input, extended);
    for (std::size_t j = 0; j < vector.real.size(); ++j) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(vector.real[j]), std::bit_cast<std::uint32_t>(extended.real[j]))
          << "sample " << j + 1;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(vector.imag[j]), 0u) << "imag " << j + 1;
    }
  }
}

// Halves and their neighbours, values beyond the word's range that must wrap,
// signed zeros, tiny values, the edges of the lanes' safe range (2^30), and
// values the extended encoder reports as "Overflow" (the 32-bit range, NaN).
TEST(VectorWordCodec, EncodesEdgeValuesAsTheExtendedEncoder) {
  if (!ProcessorRunsVectorCodec()) GTEST_SKIP() << kNoVectorUnit;
  const Single nan = std::numeric_limits<Single>::quiet_NaN();
  // Within the lanes' range: encoded in lanes.
  const Single ordinary[] = {0.5f,        -0.5f,        1.5f,           -1.5f,          2.5f,    0.49999997f,
                             0.50000006f, -0.49999997f, 127.6f,         -128.5f,        -32769.0f, 32767.5f,
                             8.0f,        -0.0f,        0.0f,           1e-30f,         -1e-45f, 2.4999998f,
                             1e6f + 0.5f, -70000.5f,    0x1.fffffep29f, -0x1.fffffep29f};
  // Beyond it, one at a time among the ordinary values: the whole block goes
  // to the extended encoder, which encodes it or reports "Overflow".
  const Single edges[] = {0x1p30f, -0x1p30f, -2147483648.0f, 2147483520.0f, 2147483648.0f, -2147483904.0f,
                          1e20f,   -std::numeric_limits<Single>::infinity(), nan};
  for (const Int16 wordBits : kWordLengths) {
    SCOPED_TRACE(testing::Message() << "word length " << wordBits);
    SpectrumBuffers values;
    for (std::size_t j = 0; j < values.real.size(); ++j) {
      values.real[j] = Single(ordinary[j % std::size(ordinary)] + Single(j % 7 == 0 ? 0 : int(j % 11) - 5));
    }
    std::vector<std::uint8_t> vectorBytes(std::size_t(BlockBytes(wordBits))), extendedBytes(std::size_t(BlockBytes(wordBits)));
    VectorEncodeBlock(wordBits, values, vectorBytes);
    EncodeBlock(wordBits, values, extendedBytes);
    EXPECT_EQ(vectorBytes, extendedBytes);

    for (const Single value : edges) {
      SpectrumBuffers one = values;
      one.real[1000] = value;
      const int vectorError = ErrorNumberRaisedBy([&] { VectorEncodeBlock(wordBits, one, vectorBytes); });
      const int extendedError = ErrorNumberRaisedBy([&] { EncodeBlock(wordBits, one, extendedBytes); });
      EXPECT_EQ(vectorError, extendedError) << value;
      // After a report the run ends and the buffer is never written out.
      if (extendedError == 0) {
        EXPECT_EQ(vectorBytes, extendedBytes) << value;
      }
    }
  }
}

}  // namespace
