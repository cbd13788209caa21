// Decoding and encoding of one block, one straight loop per word length so
// that the word length is decided once per block, not once per sample.
// Divisions: checks | decoding | encoding
#include "codec/sample_word_codec.h"

#include <cstddef>

#include "runtime/numeric_conversions.h"
#include "runtime/run_time_errors.h"

namespace {

// ---- checks ----------------------------------------------------------------

// The buffer must hold exactly the block, or the loops below would read or
// write outside it.
void CheckBlockShape(Int16 wordBits, std::size_t bufferBytes) {
  const bool knownLength = wordBits == 2 || wordBits == 4 || wordBits == 8 || wordBits == 16;
  if (!knownLength || bufferBytes != static_cast<std::size_t>(kTransformPoints) * wordBits / 8) {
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

// The word of one sample before it is cut to the word length. The centre is
// added in extended precision: rounding the sum to single first would move
// values just off a half onto it (0.50000006 + 32768 would become 32768.5).
//
// Every value a transform gives for samples of at most 16 bits lies far inside
// the 32-bit range, so those are rounded here, in line: adding and taking away
// 1.5 * 2^63 leaves the sum with no fraction bits in the 64-bit significand,
// which rounds it to the nearest whole number, ties to even, in the
// round-to-nearest mode the program keeps for the whole run. The whole number
// is exact as a double and converts without a rounding-mode switch. Anything
// else (the range's edges, beyond them, NaN) goes to RoundToInt32, which
// gives the same result or ends the run with "Overflow".
Int32 CentredWord(Single sample, Extended centre) {
  const Extended word = Extended(sample) + centre;
  if (word > -2147483648.5L && word < 2147483647.5L) {
    constexpr Extended kRoundingOffset = 0x1.8p63L;
    const Extended whole = (word + kRoundingOffset) - kRoundingOffset;
    return static_cast<Int32>(static_cast<double>(whole));
  }
  return RoundToInt32(word);
}

void EncodeWords16(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t j = 0; j < real.size(); ++j) {
    const Int32 field = CentredWord(real[j], 32768.0L) & 65535;
    bytes[2 * j] = static_cast<std::uint8_t>(field & 255);
    bytes[2 * j + 1] = static_cast<std::uint8_t>(field >> 8);
  }
}

void EncodeWords8(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t j = 0; j < real.size(); ++j) {
    bytes[j] = static_cast<std::uint8_t>(CentredWord(real[j], 128.0L) & 255);
  }
}

void EncodeWords4(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const Int32 high = CentredWord(real[2 * k], 8.0L) & 15;
    const Int32 low = CentredWord(real[2 * k + 1], 8.0L) & 15;
    bytes[k] = static_cast<std::uint8_t>(16 * high + low);
  }
}

void EncodeWords2(const SpectrumArray& real, std::span<std::uint8_t> bytes) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const Int32 first = CentredWord(real[4 * k], 2.0L) & 3;
    const Int32 second = CentredWord(real[4 * k + 1], 2.0L) & 3;
    const Int32 third = CentredWord(real[4 * k + 2], 2.0L) & 3;
    const Int32 fourth = CentredWord(real[4 * k + 3], 2.0L) & 3;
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
