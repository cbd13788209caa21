// Decoding and encoding of one block, one straight loop per word length so
// that the word length is decided once per block, not once per sample.
// Divisions: checks | decoding | encoding
#include "codec/sample_word_codec.h"

#include <cmath>
#include <cstddef>

#include "codec/word_lengths.h"
#include "runtime/numeric_conversions.h"
#include "runtime/run_time_errors.h"

namespace {

// ---- checks ----------------------------------------------------------------

// The buffer must hold exactly the block, or the loops below would read or
// write outside it.
void CheckBlockShape(Int16 wordBits, std::size_t bufferBytes) {
  if (!IsWordLength(wordBits) || bufferBytes != static_cast<std::size_t>(BlockBytes(wordBits))) {
    RaiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  }
}

// ---- decoding --------------------------------------------------------------

void DecodeWords16(std::span<const std::uint8_t> bytes, SpectrumArray& real) {
  for (std::size_t j = 0; j < real.size(); ++j) {
    const Int32 word = bytes[2 * j] + 256 * bytes[2 * j + 1];  // 0..65535, never negative
    real[j] = Single(word - 32768);
  }
}

void DecodeWords8(std::span<const std::uint8_t> bytes, SpectrumArray& real) {
  for (std::size_t j = 0; j < real.size(); ++j) real[j] = Single(bytes[j] - 128);
}

void DecodeWords4(std::span<const std::uint8_t> bytes, SpectrumArray& real) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    real[2 * k] = Single((bytes[k] >> 4) - 8);
    real[2 * k + 1] = Single((bytes[k] & 15) - 8);
  }
}

void DecodeWords2(std::span<const std::uint8_t> bytes, SpectrumArray& real) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    real[4 * k] = Single(((bytes[k] >> 6) & 3) - 2);
    real[4 * k + 1] = Single(((bytes[k] >> 4) & 3) - 2);
    real[4 * k + 2] = Single(((bytes[k] >> 2) & 3) - 2);
    real[4 * k + 3] = Single((bytes[k] & 3) - 2);
  }
}

// ---- encoding --------------------------------------------------------------

// The word of one sample before it is cut to the word length: x + H rounded
// to a whole number, ties to even, in the 64-bit significand (H = 2^(W-1),
// the centre). The sum is formed in extended precision: rounding it to
// single first would move values just off a half onto it (0.50000006 + 32768
// would become 32768.5).
//
// The same word comes without that format. For |x| >= 2^-25 the sum needs at
// most 64 significant bits, so it is exact: x's last bit is at least 2^-23 of
// its leading bit, so at least 2^-48; below |x| = 2^14 the sum is below 2^16
// and its bits run from 2^15 down to 2^-48, 64 of them; from 2^14 up they run
// from at most twice x's leading bit down to x's last, 25 of them. Its
// rounding is the rounding of x itself shifted by H: H is even, so a tie goes
// to the same side. For |x| < 2^-25 the sum lies within 2^-25 of H and rounds
// to H, as x rounds to 0. So the word is RN(x) + H. For |x| < 2^30, far beyond
// what the transforms give for samples of 16 bits, RN(x) is taken in double:
// x + 1.5 * 2^52 lies where the doubles are the whole numbers, so the sum is
// x rounded to nearest, ties to even (the mode the program keeps for the
// whole run), and taking 1.5 * 2^52 away again is exact. Anything else (NaN
// fails the test too) goes to RoundToInt32, which gives the word or ends the
// run with "Overflow". Where double expressions are evaluated in the x87's
// wider format (i386) the offset would not round, and every sample takes
// RoundToInt32, on the x87 unit itself there.
Int32 CentredWord(Single sample, Int32 centre) {
  const Double x = sample;
  if (!BINSLIDE_WIDE_DOUBLE_EVALUATION && std::fabs(x) < 0x1p30) {
    constexpr Double kRoundingOffset = 0x1.8p52;
    const Double whole = (x + kRoundingOffset) - kRoundingOffset;
    return static_cast<Int32>(whole) + centre;
  }
  return RoundToInt32(Extended(sample) + Extended(centre));
}

void EncodeWords16(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t j = 0; j < real.size(); ++j) {
    const Int32 field = CentredWord(real[j], 32768) & 65535;
    bytes[2 * j] = static_cast<std::uint8_t>(field & 255);
    bytes[2 * j + 1] = static_cast<std::uint8_t>(field >> 8);
  }
}

void EncodeWords8(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t j = 0; j < real.size(); ++j) {
    bytes[j] = static_cast<std::uint8_t>(CentredWord(real[j], 128) & 255);
  }
}

void EncodeWords4(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const Int32 high = CentredWord(real[2 * k], 8) & 15;
    const Int32 low = CentredWord(real[2 * k + 1], 8) & 15;
    bytes[k] = static_cast<std::uint8_t>(16 * high + low);
  }
}

void EncodeWords2(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const Int32 first = CentredWord(real[4 * k], 2) & 3;
    const Int32 second = CentredWord(real[4 * k + 1], 2) & 3;
    const Int32 third = CentredWord(real[4 * k + 2], 2) & 3;
    const Int32 fourth = CentredWord(real[4 * k + 3], 2) & 3;
    bytes[k] = static_cast<std::uint8_t>(64 * first + 16 * second + 4 * third + fourth);
  }
}

}  // namespace

void DecodeBlock(Int16 wordBits, std::span<const std::uint8_t> blockBuffer, SpectrumBuffers& spectrum) {
  CheckBlockShape(wordBits, blockBuffer.size());
  switch (wordBits) {
    case 16: DecodeWords16(blockBuffer, spectrum.real); break;
    case 8: DecodeWords8(blockBuffer, spectrum.real); break;
    case 4: DecodeWords4(blockBuffer, spectrum.real); break;
    default: DecodeWords2(blockBuffer, spectrum.real); break;
  }
  spectrum.imag.fill(Single(0));
}

void EncodeBlock(Int16 wordBits, const SpectrumBuffers& spectrum, std::span<std::uint8_t> blockBuffer) {
  CheckBlockShape(wordBits, blockBuffer.size());
  switch (wordBits) {
    case 16: EncodeWords16(spectrum.real, blockBuffer); break;
    case 8: EncodeWords8(spectrum.real, blockBuffer); break;
    case 4: EncodeWords4(spectrum.real, blockBuffer); break;
    default: EncodeWords2(spectrum.real, blockBuffer); break;
  }
}
