// The sample word codec: byte-exact round trips for every word length, the
// decoded values and bit positions of known bytes, rounding and wrap-around
// when encoding, and the failures.
#include "codec/sample_word_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "codec/word_lengths.h"
#include "runtime/numeric_conversions.h"
#include "runtime/run_time_errors.h"
#include "tests/support/test_helpers.h"

namespace {

int Centre(Int16 wordBits) { return 1 << (wordBits - 1); }

// Spectrum arrays filled with values no decoder would leave behind.
SpectrumBuffers Spoiled() {
  SpectrumBuffers spectrum;
  spectrum.real.fill(Single(12345.25f));
  spectrum.imag.fill(std::numeric_limits<Single>::quiet_NaN());
  return spectrum;
}

TEST(SampleWordCodec, EncodeAfterDecodeGivesBackEveryByte) {
  for (Int16 wordBits : kWordLengths) {
    SCOPED_TRACE(testing::Message() << "word length " << wordBits);
    // Every byte value occurs; the multiplier scatters neighbours so that
    // 16-bit words pair up many different high and low bytes.
    std::vector<std::uint8_t> input(std::size_t(BlockBytes(wordBits)));
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 167 + i / 256);
    SpectrumBuffers spectrum = Spoiled();
    DecodeBlock(wordBits, input, spectrum);
    for (std::size_t j = 0; j < spectrum.real.size(); ++j) {
      ASSERT_GE(spectrum.real[j], -Centre(wordBits)) << "sample " << j + 1;
      ASSERT_LT(spectrum.real[j], Centre(wordBits)) << "sample " << j + 1;
    }
    std::vector<std::uint8_t> output(input.size(), 0xA5);
    EncodeBlock(wordBits, spectrum, output);
    EXPECT_EQ(output, input);
  }
}

TEST(SampleWordCodec, DecodesKnownBytesAtTheirPositions) {
  struct DecodeCase {
    Int16 wordBits;
    std::vector<std::uint8_t> leadingBytes;  // the rest of the block is zero
    std::vector<int> leadingSamples;
  };
  const DecodeCase cases[] = {
      {8, {0, 128, 255}, {-128, 0, 127}},
      {16, {0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0x34, 0x12}, {0, -32768, 32767, -28108}},
      {4, {0x3C}, {-5, 4}},
      // The fourth sample is bits 1-0 of byte 0, the fifth bits 7-6 of byte 1.
      {2, {0xB4, 0xC0}, {0, 1, -1, -2, 1, -2, -2, -2}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "word length " << c.wordBits);
    std::vector<std::uint8_t> block(std::size_t(BlockBytes(c.wordBits)), 0);
    std::copy(c.leadingBytes.begin(), c.leadingBytes.end(), block.begin());
    SpectrumBuffers spectrum = Spoiled();
    DecodeBlock(c.wordBits, block, spectrum);
    for (std::size_t j = 0; j < spectrum.real.size(); ++j) {
      // Zero bytes, as the pipeline pads the last block with, decode to -centre.
      const int expected = j < c.leadingSamples.size() ? c.leadingSamples[j] : -Centre(c.wordBits);
      ASSERT_EQ(spectrum.real[j], Single(expected)) << "sample " << j + 1;
      ASSERT_EQ(std::signbit(spectrum.imag[j]), false) << "imag " << j + 1;
      ASSERT_EQ(spectrum.imag[j], Single(0)) << "imag " << j + 1;
    }
  }
}

TEST(SampleWordCodec, EncodesRoundedWrappedWords) {
  const Single justAboveHalf = std::nextafter(0.5f, 1.0f);
  const Single justBelowMinusHalf = std::nextafter(-0.5f, -1.0f);
  struct EncodeCase {
    const char* what;
    Int16 wordBits;
    std::vector<Single> leadingSamples;  // the rest of the block is 0.0
    std::vector<std::uint8_t> leadingBytes;
  };
  const EncodeCase cases[] = {
      {"halves go to the even neighbour", 8, {0.5f, 1.5f, -0.5f, -1.5f}, {128, 130, 128, 126}},
      {"rounding to nearest", 8, {0.49f, -0.51f, 126.6f}, {128, 127, 255}},
      {"above the range wraps", 8, {127.6f, 200.0f}, {0, 72}},
      {"below the range wraps", 16, {-32769.0f}, {0xFF, 0xFF}},
      {"far outside the 16-bit range keeps the low bits", 16, {65541.0f}, {0x05, 0x80}},
      {"low byte first", 16, {-28108.0f, 32767.0f}, {0x34, 0x12, 0xFF, 0xFF}},
      {"nibbles, earlier sample high", 4, {-5.0f, 4.0f, 8.0f, -9.0f}, {0x3C, 0x0F}},
      {"pairs of bits, earlier sample high", 2, {0.0f, 1.0f, -1.0f, -2.0f, 2.0f}, {0xB4, 0x2A}},
      // The centre is added in extended precision. Summed in single precision,
      // both would land exactly on a half and round to the even neighbour.
      {"sum not rounded to single, 16 bits", 16, {justAboveHalf, justBelowMinusHalf},
       {0x01, 0x80, 0xFF, 0x7F}},
      {"sum not rounded to single, 8 bits", 8, {justAboveHalf, justBelowMinusHalf}, {129, 127}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    SpectrumBuffers spectrum;
    std::copy(c.leadingSamples.begin(), c.leadingSamples.end(), spectrum.real.begin());
    // imag is not read: NaN there must not matter.
    spectrum.imag.fill(std::numeric_limits<Single>::quiet_NaN());
    std::vector<std::uint8_t> block(std::size_t(BlockBytes(c.wordBits)), 0x5A);
    EncodeBlock(c.wordBits, spectrum, block);
    // The rest of the block holds real parts of 0.0, each word the centre.
    std::vector<std::uint8_t> expected(block.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      switch (c.wordBits) {
        case 16: expected[k] = k % 2 == 0 ? 0x00 : 0x80; break;
        case 8: expected[k] = 0x80; break;
        case 4: expected[k] = 0x88; break;
        default: expected[k] = 0xAA; break;
      }
    }
    std::copy(c.leadingBytes.begin(), c.leadingBytes.end(), expected.begin());
    EXPECT_EQ(block, expected);
  }
}

int ErrorOfEncoding(Int16 wordBits, Single value, std::size_t bufferBytes) {
  SpectrumBuffers spectrum;
  spectrum.real[100] = value;
  std::vector<std::uint8_t> block(bufferBytes);
  return ErrorNumberRaisedBy([&] { EncodeBlock(wordBits, spectrum, block); });
}

TEST(SampleWordCodec, RefusesValuesBeyondThirtyTwoBitsAndMisshapenBlocks) {
  const Single nan = std::numeric_limits<Single>::quiet_NaN();
  const Single infinity = std::numeric_limits<Single>::infinity();
  EXPECT_EQ(ErrorOfEncoding(16, 3e9f, std::size_t(BlockBytes(16))), ErrorNumber::Overflow);
  EXPECT_EQ(ErrorOfEncoding(8, -3e9f, std::size_t(BlockBytes(8))), ErrorNumber::Overflow);
  EXPECT_EQ(ErrorOfEncoding(4, nan, std::size_t(BlockBytes(4))), ErrorNumber::Overflow);
  EXPECT_EQ(ErrorOfEncoding(2, infinity, std::size_t(BlockBytes(2))), ErrorNumber::Overflow);
  // Around the top of the 32-bit range once the centre is added: the largest
  // single below it only wraps, the next one, 2^31 - 32768, is refused.
  EXPECT_EQ(ErrorOfEncoding(16, 2147450752.0f, std::size_t(BlockBytes(16))), 0);
  EXPECT_EQ(ErrorOfEncoding(16, 2147450880.0f, std::size_t(BlockBytes(16))), ErrorNumber::Overflow);

  // A buffer that does not hold exactly one block, or an unknown word length,
  // is refused before any byte is touched.
  EXPECT_EQ(ErrorOfEncoding(16, 0.0f, std::size_t(BlockBytes(8))), ErrorNumber::IllegalFunctionCall);
  EXPECT_EQ(ErrorOfEncoding(12, 0.0f, 6144), ErrorNumber::IllegalFunctionCall);
  SpectrumBuffers spectrum;
  const std::vector<std::uint8_t> shortBlock(std::size_t(BlockBytes(2)) - 1);
  EXPECT_EQ(EndingOf([&] { DecodeBlock(2, shortBlock, spectrum); }).number, ErrorNumber::IllegalFunctionCall)
      << "a short block must not be decoded";
}

}  // namespace

// Every half between -70000 and 70000, its two single-precision neighbours,
// and large values near the 32-bit edge, encode exactly as RoundToInt32 of the
// extended sum gives them: the encoder's own rounding agrees with the rule
// wherever a transform's output can fall, ties included.
TEST(SampleWordCodec, EncodingRoundsExactlyAsRoundToInt32) {
  std::vector<Single> values;
  for (int twice = -140000; twice <= 140000; ++twice) {
    const Single half = Single(twice) / 2;
    values.push_back(half);
    values.push_back(std::nextafter(half, 1e9f));
    values.push_back(std::nextafter(half, -1e9f));
  }
  // The largest and smallest singles whose word still fits 32 bits.
  for (Single edge : {2147450752.0f, -2147483648.0f, -2147516416.0f}) {
    values.push_back(edge);
  }
  SpectrumBuffers spectrum;
  std::vector<std::uint8_t> bytes(std::size_t(BlockBytes(16)));
  for (std::size_t start = 0; start < values.size(); start += kTransformPoints) {
    for (std::size_t j = 0; j < spectrum.real.size(); ++j) spectrum.real[j] = values[(start + j) % values.size()];
    EncodeBlock(16, spectrum, bytes);
    for (std::size_t j = 0; j < spectrum.real.size(); ++j) {
      const Int32 expected = RoundToInt32(Extended(spectrum.real[j]) + 32768.0L) & 65535;
      ASSERT_EQ(bytes[2 * j] + 256 * bytes[2 * j + 1], expected) << "value " << spectrum.real[j];
    }
  }
}
