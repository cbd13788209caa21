// The samples of an audio file as binslide's raw words, one channel at a
// time, and back: the split of interleaved frames into one stream of words
// per channel, and the join of the channels' words into frames again.
//
// A channel's words are the raw file binslide reads: unsigned words of 8 or
// 16 bits (a 16-bit word least significant byte first), the middle word
// (128 or 32768) standing for silence. The frames are the samples as the
// audio library hands them over and takes them back: as 16-bit integers for
// samples of up to 16 bits, as 32-bit integers for wider ones, each holding
// the sample in its top bits (an 8-bit sample shifted up by 8 in a 16-bit
// integer, a 24-bit one by 8 in a 32-bit integer), or as floating-point
// values where 1.0 is full scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The frames of one read or write: `frames` × `channels` samples, interleaved.
struct InterleavedSamples {
  std::vector<std::int16_t> shorts;    // integer samples of up to 16 bits
  std::vector<std::int32_t> integers;  // integer samples of 24 or 32 bits
  std::vector<double> reals;           // floating-point samples
};

struct WordLayout {
  int channels = 1;
  int wordBits = 16;      // the words binslide works in: 8 or 16
  int fileBits = 16;      // the file's own integer samples: 8, 16, 24 or 32 (ignored with floating)
  bool floating = false;  // the file holds floating-point samples
};

inline std::size_t WordBytes(const WordLayout& layout) { return layout.wordBits == 16 ? 2 : 1; }
inline bool HoldsShorts(const WordLayout& layout) { return !layout.floating && layout.fileBits <= 16; }

// Appends each channel's words for `frames` frames to channels[c]
// (channels.size() == layout.channels). A sample with more bits than a word
// is rounded to the nearest word (halves to the even one) and clipped to the
// word's range; `clipped` counts the samples clipping changed (and NaNs,
// which become silence).
void SplitIntoChannels(const InterleavedSamples& samples, std::size_t frames, const WordLayout& layout,
                       std::vector<std::vector<std::uint8_t>>& channels, std::uint64_t& clipped);

// Fills `samples` with `frames` frames from each channel's words
// (channels[c] holds at least frames words). A word with more bits than the
// file's samples is rounded to the nearest sample the file holds (halves to
// the even one) and clipped, counted in `clipped`; a word with fewer bits
// takes the sample value it stands for, exactly.
void JoinChannels(const std::vector<std::span<const std::uint8_t>>& channels, std::size_t frames,
                  const WordLayout& layout, InterleavedSamples& samples, std::uint64_t& clipped);
