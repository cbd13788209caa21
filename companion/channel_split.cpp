// The split of frames into channels of binslide's words and the join back:
// the roundings between sample and word widths, and the word bytes.
#include "companion/channel_split.h"

#include <algorithm>
#include <cmath>

namespace {

// value / 2^shift rounded to the nearest whole number, halves to the even one.
std::int64_t RoundedShift(std::int64_t value, int shift) {
  if (shift <= 0) return value;
  const std::int64_t quotient = value >> shift;  // toward minus infinity
  const std::int64_t remainder = value - quotient * (std::int64_t{1} << shift);
  const std::int64_t half = std::int64_t{1} << (shift - 1);
  return remainder > half || (remainder == half && (quotient & 1) != 0) ? quotient + 1 : quotient;
}

std::int64_t Clipped(std::int64_t value, int bits, std::uint64_t& clipped) {
  const std::int64_t highest = (std::int64_t{1} << (bits - 1)) - 1;
  const std::int64_t lowest = -highest - 1;
  if (value > highest) {
    ++clipped;
    return highest;
  }
  if (value < lowest) {
    ++clipped;
    return lowest;
  }
  return value;
}

// The signed word value (-2^(W-1) .. 2^(W-1) - 1) of one sample.
std::int64_t WordValueOfInteger(std::int32_t sample, int wordBits, std::uint64_t& clipped) {
  return Clipped(RoundedShift(sample, 32 - wordBits), wordBits, clipped);
}

std::int64_t WordValueOfReal(double sample, int wordBits, std::uint64_t& clipped) {
  if (std::isnan(sample)) {
    ++clipped;
    return 0;
  }
  const double scaled = sample * static_cast<double>(std::int64_t{1} << (wordBits - 1));  // exact: a power of two
  const double limit = static_cast<double>(std::int64_t{1} << wordBits);  // far enough out to clip as an integer
  if (scaled >= limit) return Clipped(std::int64_t{1} << wordBits, wordBits, clipped);
  if (scaled <= -limit) return Clipped(-(std::int64_t{1} << wordBits), wordBits, clipped);
  return Clipped(static_cast<std::int64_t>(std::nearbyint(scaled)), wordBits, clipped);
}

std::int64_t WordValueAt(std::span<const std::uint8_t> bytes, std::size_t frame, int wordBits) {
  const std::uint32_t word =
      wordBits == 16 ? bytes[2 * frame] + 256u * bytes[2 * frame + 1] : std::uint32_t{bytes[frame]};
  return static_cast<std::int64_t>(word) - (std::int64_t{1} << (wordBits - 1));
}

}  // namespace

void SplitIntoChannels(const InterleavedSamples& samples, std::size_t frames, const WordLayout& layout,
                       std::vector<std::vector<std::uint8_t>>& channels, std::uint64_t& clipped) {
  const auto count = static_cast<std::size_t>(layout.channels);
  const std::size_t wordBytes = WordBytes(layout);
  const int wordBits = layout.wordBits;
  const bool shorts = HoldsShorts(layout);
  // Samples no wider than the words are the words' top bits as they stand,
  // with the sign bit flipped: that case, every 8 or 16-bit file, goes
  // without rounding, a byte or two at a time.
  const bool asTheyStand = shorts && layout.fileBits <= wordBits;
  const auto signBit = std::uint32_t{1} << (wordBits - 1);
  for (std::size_t c = 0; c < count; ++c) {
    std::vector<std::uint8_t>& bytes = channels[c];
    const std::size_t start = bytes.size();
    bytes.resize(start + frames * wordBytes);
    std::uint8_t* out = bytes.data() + start;
    if (asTheyStand) {
      const std::int16_t* in = samples.shorts.data() + c;
      for (std::size_t frame = 0; frame < frames; ++frame, in += count) {
        const std::uint32_t word = (static_cast<std::uint16_t>(*in) >> (16 - wordBits)) ^ signBit;
        out[frame * wordBytes] = static_cast<std::uint8_t>(word);
        if (wordBytes == 2) out[frame * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
      }
      continue;
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const std::size_t at = frame * count + c;
      const std::int64_t value =
          layout.floating ? WordValueOfReal(samples.reals[at], wordBits, clipped)
          : shorts        ? WordValueOfInteger(samples.shorts[at] * (std::int32_t{1} << 16), wordBits, clipped)
                          : WordValueOfInteger(samples.integers[at], wordBits, clipped);
      const auto word = static_cast<std::uint32_t>(value) ^ signBit;
      out[frame * wordBytes] = static_cast<std::uint8_t>(word);
      if (wordBytes == 2) out[frame * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
    }
  }
}

void JoinChannels(const std::vector<std::span<const std::uint8_t>>& channels, std::size_t frames,
                  const WordLayout& layout, InterleavedSamples& samples, std::uint64_t& clipped) {
  const auto count = static_cast<std::size_t>(layout.channels);
  const int wordBits = layout.wordBits;
  const bool shorts = HoldsShorts(layout);
  if (layout.floating) {
    samples.reals.resize(frames * count);
  } else if (shorts) {
    samples.shorts.resize(frames * count);
  } else {
    samples.integers.resize(frames * count);
  }
  const double scale = static_cast<double>(std::int64_t{1} << (wordBits - 1));
  const auto signBit = std::uint32_t{1} << (wordBits - 1);
  for (std::size_t c = 0; c < count; ++c) {
    const std::span<const std::uint8_t> bytes = channels[c];
    if (shorts && layout.fileBits >= wordBits) {
      // The word, sign bit flipped back, in the sample's top bits: exact.
      std::int16_t* out = samples.shorts.data() + c;
      for (std::size_t frame = 0; frame < frames; ++frame, out += count) {
        const std::uint32_t word = wordBits == 16 ? bytes[2 * frame] + 256u * bytes[2 * frame + 1] : bytes[frame];
        *out = static_cast<std::int16_t>(static_cast<std::uint16_t>((word ^ signBit) << (16 - wordBits)));
      }
      continue;
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const std::size_t at = frame * count + c;
      const std::int64_t value = WordValueAt(bytes, frame, wordBits);
      if (layout.floating) {
        samples.reals[at] = static_cast<double>(value) / scale;  // exact: a power of two
        continue;
      }
      // Rounded to the file's width where it is narrower than the words.
      const int bits = std::min(layout.fileBits, wordBits);
      const std::int64_t sample = Clipped(RoundedShift(value, wordBits - bits), bits, clipped);
      if (shorts) {
        samples.shorts[at] = static_cast<std::int16_t>(sample * (std::int64_t{1} << (16 - bits)));
      } else {
        samples.integers[at] = static_cast<std::int32_t>(sample * (std::int64_t{1} << (32 - bits)));
      }
    }
  }
}
