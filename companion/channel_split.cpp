// The split of frames into channels of binslide's words and the join back:
// the roundings between sample and word widths, and the word bytes.
#include "companion/channel_split.h"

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

void AppendWord(std::vector<std::uint8_t>& bytes, std::int64_t value, int wordBits) {
  const auto word = static_cast<std::uint32_t>(value + (std::int64_t{1} << (wordBits - 1)));
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  if (wordBits == 16) bytes.push_back(static_cast<std::uint8_t>(word >> 8));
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
  for (std::size_t c = 0; c < count; ++c) channels[c].reserve(channels[c].size() + frames * WordBytes(layout));
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t at = frame * count + c;
      const std::int64_t value = layout.floating ? WordValueOfReal(samples.reals[at], layout.wordBits, clipped)
                                                 : WordValueOfInteger(samples.integers[at], layout.wordBits, clipped);
      AppendWord(channels[c], value, layout.wordBits);
    }
  }
}

void JoinChannels(const std::vector<std::span<const std::uint8_t>>& channels, std::size_t frames,
                  const WordLayout& layout, InterleavedSamples& samples, std::uint64_t& clipped) {
  const auto count = static_cast<std::size_t>(layout.channels);
  const int wordBits = layout.wordBits;
  if (layout.floating) {
    samples.reals.resize(frames * count);
  } else {
    samples.integers.resize(frames * count);
  }
  const double scale = static_cast<double>(std::int64_t{1} << (wordBits - 1));
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t at = frame * count + c;
      const std::int64_t value = WordValueAt(channels[c], frame, wordBits);
      if (layout.floating) {
        samples.reals[at] = static_cast<double>(value) / scale;  // exact: a power of two
      } else if (layout.fileBits >= wordBits) {
        samples.integers[at] = static_cast<std::int32_t>(value * (std::int64_t{1} << (32 - wordBits)));
      } else {
        const std::int64_t sample =
            Clipped(RoundedShift(value, wordBits - layout.fileBits), layout.fileBits, clipped);
        samples.integers[at] = static_cast<std::int32_t>(sample * (std::int64_t{1} << (32 - layout.fileBits)));
      }
    }
  }
}
