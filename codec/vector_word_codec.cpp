// Decoding and encoding a block eight samples at a time.
//
// Decoding gives each sample the whole number w - H, which a 32-bit lane holds
// exactly and converts to single exactly (it is far below 2^24; zero becomes
// +0 as in the extended decoder).
//
// The extended encoder's word is RN(x) + H (H = 2^(W-1)) for |x| < 2^30, as
// the argument at CentredWord in sample_word_codec.cpp shows; RN is the
// single-to-integer conversion in the round-to-nearest mode the program
// keeps, which vector lanes do in one instruction. A block with any other
// value (or a NaN) goes to EncodeBlock, which keeps its "Overflow" report.
// Cutting to W bits and packing are integer work and exact.
// Divisions: decoding; the checks; fields; packing per word length; the
// entry points (vector_word_codec_entries.inc, shared with the NEON codec).
#include "codec/vector_word_codec.h"

#include <immintrin.h>

#include <cstddef>

#include "codec/sample_word_codec.h"
#include "codec/word_lengths.h"

// Compiled for AVX2 up to the pop, helpers in an anonymous namespace (see
// vector_transform.cpp); only called after ProcessorHasAvx2().
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

// ---- decoding ------------------------------------------------------------------

// Eight words (as bytes or 16-bit values widened to 32-bit lanes) minus the
// centre, as singles.
void StoreCentred(Single* out, __m256i words, int centre) {
  _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_sub_epi32(words, _mm256_set1_epi32(centre))));
}

void DecodeWords16(const std::uint8_t* bytes, SpectrumArray& real) {
  for (std::size_t j = 0; j < real.size(); j += 8) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * j));
    StoreCentred(real.data() + j, _mm256_cvtepu16_epi32(words), 32768);
  }
}

void DecodeWords8(const std::uint8_t* bytes, SpectrumArray& real) {
  for (std::size_t j = 0; j < real.size(); j += 16) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
    StoreCentred(real.data() + j, _mm256_cvtepu8_epi32(words), 128);
    StoreCentred(real.data() + j + 8, _mm256_cvtepu8_epi32(_mm_srli_si128(words, 8)), 128);
  }
}

// Sixteen one-byte words in sample order, to singles.
void StoreSixteen(Single* out, __m128i words, int centre) {
  StoreCentred(out, _mm256_cvtepu8_epi32(words), centre);
  StoreCentred(out + 8, _mm256_cvtepu8_epi32(_mm_srli_si128(words, 8)), centre);
}

// The bits of each byte shifted down and masked (a 16-bit shift, then the
// mask drops what came over from the neighbouring byte).
__m128i FieldOf(__m128i bytes, int shift, int mask) {
  return _mm_and_si128(_mm_srli_epi16(bytes, shift), _mm_set1_epi8(static_cast<char>(mask)));
}

void DecodeWords4(const std::uint8_t* bytes, SpectrumArray& real) {
  for (std::size_t k = 0; k < real.size() / 2; k += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i high = FieldOf(b, 4, 15), low = FieldOf(b, 0, 15);  // the earlier sample is the high nibble
    StoreSixteen(real.data() + 2 * k, _mm_unpacklo_epi8(high, low), 8);
    StoreSixteen(real.data() + 2 * k + 16, _mm_unpackhi_epi8(high, low), 8);
  }
}

void DecodeWords2(const std::uint8_t* bytes, SpectrumArray& real) {
  for (std::size_t k = 0; k < real.size() / 4; k += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i first = FieldOf(b, 6, 3), second = FieldOf(b, 4, 3), third = FieldOf(b, 2, 3), fourth = FieldOf(b, 0, 3);
    const __m128i firstPairsLo = _mm_unpacklo_epi8(first, second), lastPairsLo = _mm_unpacklo_epi8(third, fourth);
    const __m128i firstPairsHi = _mm_unpackhi_epi8(first, second), lastPairsHi = _mm_unpackhi_epi8(third, fourth);
    Single* out = real.data() + 4 * k;
    StoreSixteen(out, _mm_unpacklo_epi16(firstPairsLo, lastPairsLo), 2);
    StoreSixteen(out + 16, _mm_unpackhi_epi16(firstPairsLo, lastPairsLo), 2);
    StoreSixteen(out + 32, _mm_unpacklo_epi16(firstPairsHi, lastPairsHi), 2);
    StoreSixteen(out + 48, _mm_unpackhi_epi16(firstPairsHi, lastPairsHi), 2);
  }
}

// ---- fields --------------------------------------------------------------------

// The encoder checks the safe range (every |x| < 2^30, no NaN) on the values
// it converts anyway: each field also folds the magnitude's bit pattern into
// the largest seen, and the block is handed to EncodeBlock afterwards when
// one was not below 2^30's. The integer order of the patterns of
// non-negative singles is the order of their magnitudes, and a NaN's pattern
// is above every other, so one unsigned maximum stands for the whole test.
struct FieldRange {
  __m256i largest;
};

constexpr int kSafeMagnitudeBits = 0x4E800000;  // 2^30 as a single

FieldRange NoFieldsYet() { return {_mm256_setzero_si256()}; }

bool AllInSafeRange(const FieldRange& range) {
  const __m256i highestSafe = _mm256_set1_epi32(kSafeMagnitudeBits - 1);
  const __m256i capped = _mm256_max_epu32(range.largest, highestSafe);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(capped, highestSafe)) == -1;
}

// The kept fields of eight samples as 32-bit lanes: (RN(x) + H) AND mask.
__m256i Fields(const Single* x, __m256i centre, __m256i mask, FieldRange& range) {
  const __m256 v = _mm256_loadu_ps(x);
  const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(v), _mm256_set1_epi32(0x7FFFFFFF));
  range.largest = _mm256_max_epu32(range.largest, magnitude);
  return _mm256_and_si256(_mm256_add_epi32(_mm256_cvtps_epi32(v), centre), mask);
}

// The fields of 32 samples (each below 256) as 32 bytes in sample order.
__m256i FieldBytes(const Single* x, __m256i centre, __m256i mask, FieldRange& range) {
  const __m256i a = Fields(x, centre, mask, range), b = Fields(x + 8, centre, mask, range);
  const __m256i c = Fields(x + 16, centre, mask, range), d = Fields(x + 24, centre, mask, range);
  // The packs work within 128-bit halves; the permutation puts the four
  // dword groups of each source back into sample order.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// ---- packing per word length -----------------------------------------------------

void EncodeWords16(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  const __m256i centre = _mm256_set1_epi32(32768), mask = _mm256_set1_epi32(0xFFFF);
  for (std::size_t j = 0; j < real.size(); j += 16) {
    const __m256i a = Fields(real.data() + j, centre, mask, range), b = Fields(real.data() + j + 8, centre, mask, range);
    // Fields below 2^16 pack without saturation, least significant byte first.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), words);
  }
}

void EncodeWords8(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  const __m256i centre = _mm256_set1_epi32(128), mask = _mm256_set1_epi32(0xFF);
  for (std::size_t j = 0; j < real.size(); j += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), FieldBytes(real.data() + j, centre, mask, range));
  }
}

void EncodeWords4(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  const __m256i centre = _mm256_set1_epi32(8), mask = _mm256_set1_epi32(0xF);
  // Byte pairs (earlier, later) become 16 * earlier + later.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  for (std::size_t j = 0; j < real.size(); j += 64) {
    const __m256i low = _mm256_maddubs_epi16(FieldBytes(real.data() + j, centre, mask, range), weights);
    const __m256i high = _mm256_maddubs_epi16(FieldBytes(real.data() + j + 32, centre, mask, range), weights);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j / 2), bytes);
  }
}

// The bytes of 32 two-bit samples, one per 32-bit lane: each quadruple of
// fields becomes 64 * first + 16 * second + 4 * third + fourth.
__m256i PackedQuadruples(const Single* x, FieldRange& range) {
  const __m256i centre = _mm256_set1_epi32(2), mask = _mm256_set1_epi32(0x3);
  const __m256i pairs = _mm256_maddubs_epi16(FieldBytes(x, centre, mask, range), _mm256_set1_epi32(0x01041040));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

void EncodeWords2(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  const auto packed = [&range](const Single* x) { return PackedQuadruples(x, range); };
  for (std::size_t j = 0; j < real.size(); j += 128) {
    const Single* x = real.data() + j;
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(packed(x), packed(x + 32)),
                                              _mm256_packus_epi32(packed(x + 64), packed(x + 96)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j / 4),
                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
}

}  // namespace

#include "vector_word_codec_entries.inc"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
