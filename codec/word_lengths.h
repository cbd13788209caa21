// The word lengths a raw file may have and what each gives a block, one rule
// for the dialogue, both codecs and binslide-run. A length here needs its own
// loops in both codecs (sample_word_codec.cpp, vector_word_codec.cpp), which
// pack and unpack its words; everything that only checks or counts takes it
// from here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "runtime/numeric_types.h"
#include "spectral/spectrum_arrays.h"

// In bits, ascending: unsigned words packed without gaps, the earlier sample
// in the higher bits of a byte that several share.
inline constexpr std::array<Int16, 4> kWordLengths = {2, 4, 8, 16};

constexpr bool IsWordLength(long bits) {
  for (const Int16 length : kWordLengths) {
    if (bits == length) return true;
  }
  return false;
}

// The bytes of one block of kTransformPoints words: 1024, 2048, 4096 and
// 8192 for 2, 4, 8 and 16 bits.
constexpr Int16 BlockBytes(Int16 wordBits) { return static_cast<Int16>(kTransformPoints * wordBits / 8); }

// The largest magnitude of a decoded sample: a word less the centre 2^(W-1)
// lies in [-2^(W-1), 2^(W-1) - 1], a whole number.
constexpr Single LargestDecodedMagnitude(Int16 wordBits) { return Single(1 << (wordBits - 1)); }

// The lengths for a sentence, the last joined by lastJoin: "2, 4, 8, or 16"
// with ", or " (the dialogue's question), "2, 4, 8 or 16" with " or ".
std::string WordLengthList(std::string_view lastJoin);
