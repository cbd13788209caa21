// The split of frames into channels of binslide's words and the join back,
// against a plain loop over the frames that works each sample out on its own.
#include "companion/channel_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_helpers.h"

namespace {

// The word a sample becomes, worked out in long double arithmetic.
long WordOf(long double sample, int wordBits, bool& clipped) {
  const long double half = std::ldexp(1.0L, wordBits - 1);
  long double rounded = std::nearbyintl(sample * half);  // halves to even: the default rounding
  clipped = false;
  if (std::isnan(sample)) {
    clipped = true;
    rounded = 0;
  } else if (rounded > half - 1) {
    clipped = true;
    rounded = half - 1;
  } else if (rounded < -half) {
    clipped = true;
    rounded = -half;
  }
  return static_cast<long>(rounded + half);
}

// Sample k of the frames, full scale 1.
long double SampleAt(const InterleavedSamples& samples, const WordLayout& layout, std::size_t k) {
  if (layout.floating) return samples.reals[k];
  if (HoldsShorts(layout)) return std::ldexp(static_cast<long double>(samples.shorts[k]), -15);
  return std::ldexp(static_cast<long double>(samples.integers[k]), -31);
}

struct Case {
  std::string what;
  WordLayout layout;
};

}  // namespace

TEST(ChannelSplit, SplitAndJoinAgreeWithAPlainLoopOverFrames) {
  const Case cases[] = {
      {"16-bit stereo in 16-bit words", {2, 16, 16, false}},
      {"8-bit mono in 8-bit words", {1, 8, 8, false}},
      {"8-bit samples in 16-bit words", {3, 16, 8, false}},
      {"16-bit samples rounded to 8-bit words", {2, 8, 16, false}},
      {"24-bit samples rounded to 16-bit words", {5, 16, 24, false}},
      {"32-bit samples rounded to 8-bit words", {1, 8, 32, false}},
      {"floating point in 16-bit words", {2, 16, 16, true}},
      {"floating point in 8-bit words", {1, 8, 16, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WordLayout& layout = c.layout;
    const std::size_t channels = static_cast<std::size_t>(layout.channels);
    const std::size_t frames = 3000;
    PseudoRandom random{7u + static_cast<std::uint32_t>(layout.fileBits * 3 + layout.wordBits)};
    InterleavedSamples samples;
    for (std::size_t k = 0; k < frames * channels; ++k) {
      if (layout.floating) {
        // Mostly within full scale, some beyond, a few halves and a NaN.
        double value = (static_cast<double>(random.Below(1u << 20)) / (1u << 19) - 1.0) * 1.1;
        if (k % 97 == 0) value = (static_cast<double>(random.Below(512)) + 0.5) / 256.0 - 1.0;
        if (k == 11) value = std::numeric_limits<double>::quiet_NaN();
        samples.reals.push_back(value);
      } else {
        // A sample of fileBits bits in the top of the integer; the extremes too.
        std::int64_t value = static_cast<std::int64_t>(random.Next() >> (32 - layout.fileBits)) -
                             (std::int64_t{1} << (layout.fileBits - 1));
        if (k % 101 == 0) value = (std::int64_t{1} << (layout.fileBits - 1)) - 1;
        if (k % 103 == 0) value = -(std::int64_t{1} << (layout.fileBits - 1));
        if (HoldsShorts(layout)) {
          samples.shorts.push_back(static_cast<std::int16_t>(value * (std::int64_t{1} << (16 - layout.fileBits))));
        } else {
          samples.integers.push_back(static_cast<std::int32_t>(value * (std::int64_t{1} << (32 - layout.fileBits))));
        }
      }
    }
    // The split in two reads, as the job reads chunk by chunk.
    std::vector<std::vector<std::uint8_t>> split(channels);
    std::uint64_t clipped = 0;
    InterleavedSamples first = samples, second;
    const std::size_t cut = 1234 * channels;
    const auto from = static_cast<std::ptrdiff_t>(cut);
    if (layout.floating) second.reals.assign(samples.reals.begin() + from, samples.reals.end());
    if (HoldsShorts(layout)) second.shorts.assign(samples.shorts.begin() + from, samples.shorts.end());
    if (!layout.floating && !HoldsShorts(layout)) {
      second.integers.assign(samples.integers.begin() + from, samples.integers.end());
    }
    SplitIntoChannels(first, 1234, layout, split, clipped);
    SplitIntoChannels(second, frames - 1234, layout, split, clipped);

    std::uint64_t expectedClipped = 0;
    const std::size_t wordBytes = layout.wordBits == 16 ? 2 : 1;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      ASSERT_EQ(split[channel].size(), frames * wordBytes);
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
      for (std::size_t channel = 0; channel < channels; ++channel) {
        const std::size_t at = frame * channels + channel;
        const long double sample = SampleAt(samples, layout, at);
        bool clippedHere = false;
        const long word = WordOf(sample, layout.wordBits, clippedHere);
        expectedClipped += clippedHere;
        const std::vector<std::uint8_t>& bytes = split[channel];
        const long got = wordBytes == 2 ? bytes[2 * frame] + 256L * bytes[2 * frame + 1] : long{bytes[frame]};
        ASSERT_EQ(got, word) << "frame " << frame << " channel " << channel << " sample " << static_cast<double>(sample);
      }
    }
    EXPECT_EQ(clipped, expectedClipped);

    // The join: every word back to the sample it stands for at the file's
    // width, rounded (halves to even) and clipped where the file is narrower.
    std::vector<std::span<const std::uint8_t>> spans(split.begin(), split.end());
    InterleavedSamples joined;
    std::uint64_t joinClipped = 0;
    JoinChannels(spans, frames, layout, joined, joinClipped);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      for (std::size_t channel = 0; channel < channels; ++channel) {
        const std::vector<std::uint8_t>& bytes = split[channel];
        const long word = wordBytes == 2 ? bytes[2 * frame] + 256L * bytes[2 * frame + 1] : long{bytes[frame]};
        const long double value = std::ldexp(static_cast<long double>(word), 1 - layout.wordBits) - 1.0L;
        const std::size_t at = frame * channels + channel;
        if (layout.floating) {
          ASSERT_EQ(static_cast<long double>(joined.reals[at]), value);
          continue;
        }
        bool clippedHere = false;
        const int bits = std::min(layout.fileBits, layout.wordBits);
        const long fileWord = WordOf(value, bits, clippedHere);
        const long double expected = std::ldexp(static_cast<long double>(fileWord), 1 - bits) - 1.0L;
        ASSERT_EQ(SampleAt(joined, layout, at), expected)
            << "frame " << frame << " channel " << channel;
      }
    }
    // Words never clip into a wider file, nor into a narrower one from a word of the same width.
    EXPECT_EQ(joinClipped, 0u);
  }
}

// A 16-bit word joined into an 8-bit file: halves go to the even neighbour,
// and the top clips.
TEST(ChannelSplit, JoinRoundsWideWordsIntoNarrowSamples) {
  const std::vector<std::uint8_t> words = {
      0x80, 0x80,  // 32896 - 32768 = 128: half of 256 past 0, stays 0 (even)
      0x80, 0x81,  // 384 = 1.5 × 256: to 2
      0xFF, 0xFF,  // 32767: 127.996 rounds to 128, clipped to 127
      0x00, 0x00,  // -32768: -128
  };
  const std::vector<std::span<const std::uint8_t>> spans = {words};
  InterleavedSamples joined;
  std::uint64_t clipped = 0;
  JoinChannels(spans, 4, {1, 16, 8, false}, joined, clipped);
  const std::vector<std::int16_t> expected = {0, 2 << 8, 127 << 8, -128 * (1 << 8)};
  EXPECT_EQ(joined.shorts, expected);
  EXPECT_EQ(clipped, 1u);
}
