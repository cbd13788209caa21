// Decoding and encoding a block with arm64's Advanced SIMD (NEON), which
// every AArch64 processor has: the contracts of vector_word_codec.h, as the
// AVX2 codec meets them on x86-64.
//
// Decoding gives each sample the whole number w - H, which a 32-bit lane holds
// exactly and converts to single exactly (it is far below 2^24; zero becomes
// +0 as in the extended decoder).
//
// The extended encoder's word is RN(x) + H (H = 2^(W-1)) for |x| < 2^30, as
// the argument at CentredWord in sample_word_codec.cpp shows; FCVTNS converts
// a single to the nearest 32-bit integer, ties to even, whatever the FPCR's
// mode, in one instruction. A block with any other value (or a NaN) goes to
// EncodeBlock, which keeps its "Overflow" report. Cutting to W bits and
// packing are integer work and exact.
//
// Every step works on lanes as elements (widening, narrowing, interleaving
// loads and stores, unzips), never by reinterpreting a register of wider
// lanes as bytes, so nothing depends on the order of bytes in a word: a
// 16-bit word's low byte is the earlier one in the block either way.
// Divisions: decoding; the checks; fields; packing per word length; the
// entry points (vector_word_codec_entries.inc, shared with the AVX2 codec).
#include "codec/vector_word_codec.h"

#include <arm_neon.h>

#include <cstddef>

#include "codec/sample_word_codec.h"
#include "codec/word_lengths.h"

namespace {

// ---- decoding ------------------------------------------------------------------

// Four words in 32-bit lanes minus the centre, as singles.
void StoreCentred(Single* out, uint32x4_t words, int centre) {
  vst1q_f32(out, vcvtq_f32_s32(vsubq_s32(vreinterpretq_s32_u32(words), vdupq_n_s32(centre))));
}

// Eight words in 16-bit lanes.
void StoreEight(Single* out, uint16x8_t words, int centre) {
  StoreCentred(out, vmovl_u16(vget_low_u16(words)), centre);
  StoreCentred(out + 4, vmovl_high_u16(words), centre);
}

// Sixteen one-byte words in sample order.
void StoreSixteen(Single* out, uint8x16_t words, int centre) {
  StoreEight(out, vmovl_u8(vget_low_u8(words)), centre);
  StoreEight(out + 8, vmovl_high_u8(words), centre);
}

void DecodeWords16(const std::uint8_t* bytes, SpectrumArray& real) {
  for (std::size_t j = 0; j < real.size(); j += 8) {
    const uint8x8x2_t lowHigh = vld2_u8(bytes + 2 * j);  // the low bytes, the high bytes
    StoreEight(real.data() + j, vorrq_u16(vmovl_u8(lowHigh.val[0]), vshll_n_u8(lowHigh.val[1], 8)), 32768);
  }
}

void DecodeWords8(const std::uint8_t* bytes, SpectrumArray& real) {
  for (std::size_t j = 0; j < real.size(); j += 16) StoreSixteen(real.data() + j, vld1q_u8(bytes + j), 128);
}

void DecodeWords4(const std::uint8_t* bytes, SpectrumArray& real) {
  for (std::size_t k = 0; k < real.size() / 2; k += 16) {
    const uint8x16_t b = vld1q_u8(bytes + k);
    const uint8x16_t high = vshrq_n_u8(b, 4), low = vandq_u8(b, vdupq_n_u8(15));  // the earlier sample is high
    StoreSixteen(real.data() + 2 * k, vzip1q_u8(high, low), 8);
    StoreSixteen(real.data() + 2 * k + 16, vzip2q_u8(high, low), 8);
  }
}

void DecodeWords2(const std::uint8_t* bytes, SpectrumArray& real) {
  const uint8x16_t three = vdupq_n_u8(3);
  for (std::size_t k = 0; k < real.size() / 4; k += 16) {
    const uint8x16_t b = vld1q_u8(bytes + k);
    const uint8x16_t first = vshrq_n_u8(b, 6), second = vandq_u8(vshrq_n_u8(b, 4), three);
    const uint8x16_t third = vandq_u8(vshrq_n_u8(b, 2), three), fourth = vandq_u8(b, three);
    // Two rounds of interleaving: (first, third) beside (second, fourth)
    // gives each byte's four samples in order.
    const uint8x16_t firstThirdLo = vzip1q_u8(first, third), secondFourthLo = vzip1q_u8(second, fourth);
    const uint8x16_t firstThirdHi = vzip2q_u8(first, third), secondFourthHi = vzip2q_u8(second, fourth);
    Single* out = real.data() + 4 * k;
    StoreSixteen(out, vzip1q_u8(firstThirdLo, secondFourthLo), 2);
    StoreSixteen(out + 16, vzip2q_u8(firstThirdLo, secondFourthLo), 2);
    StoreSixteen(out + 32, vzip1q_u8(firstThirdHi, secondFourthHi), 2);
    StoreSixteen(out + 48, vzip2q_u8(firstThirdHi, secondFourthHi), 2);
  }
}

// ---- fields --------------------------------------------------------------------

// The safe range (every |x| < 2^30, no NaN) as the AVX2 codec checks it (see
// FieldRange in vector_word_codec.cpp): one unsigned maximum of the
// magnitudes' bit patterns, folded in by every field.
struct FieldRange {
  uint32x4_t largest;
};

FieldRange NoFieldsYet() { return {vdupq_n_u32(0)}; }

constexpr std::uint32_t kSafeMagnitudeBits = 0x4E800000;  // 2^30 as a single

bool AllInSafeRange(const FieldRange& range) { return vmaxvq_u32(range.largest) < kSafeMagnitudeBits; }

// The kept fields of four samples as 32-bit lanes: (RN(x) + H) AND mask.
uint32x4_t Fields(const Single* x, std::uint32_t centre, std::uint32_t mask, FieldRange& range) {
  const float32x4_t v = vld1q_f32(x);
  range.largest = vmaxq_u32(range.largest, vandq_u32(vreinterpretq_u32_f32(v), vdupq_n_u32(0x7FFFFFFF)));
  const uint32x4_t word = vaddq_u32(vreinterpretq_u32_s32(vcvtnq_s32_f32(v)), vdupq_n_u32(centre));
  return vandq_u32(word, vdupq_n_u32(mask));
}

// The fields of eight samples (each below 2^16) in 16-bit lanes.
uint16x8_t FieldHalves(const Single* x, std::uint32_t centre, std::uint32_t mask, FieldRange& range) {
  return vcombine_u16(vmovn_u32(Fields(x, centre, mask, range)), vmovn_u32(Fields(x + 4, centre, mask, range)));
}

// The fields of sixteen samples (each below 256) as bytes in sample order.
uint8x16_t FieldBytes(const Single* x, std::uint32_t centre, std::uint32_t mask, FieldRange& range) {
  return vcombine_u8(vmovn_u16(FieldHalves(x, centre, mask, range)), vmovn_u16(FieldHalves(x + 8, centre, mask, range)));
}

// ---- packing per word length -----------------------------------------------------

void EncodeWords16(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  for (std::size_t j = 0; j < real.size(); j += 8) {
    const uint16x8_t words = FieldHalves(real.data() + j, 32768, 0xFFFF, range);
    // Least significant byte first, stored interleaved.
    vst2_u8(out + 2 * j, uint8x8x2_t{{vmovn_u16(words), vshrn_n_u16(words, 8)}});
  }
}

void EncodeWords8(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  for (std::size_t j = 0; j < real.size(); j += 16) vst1q_u8(out + j, FieldBytes(real.data() + j, 128, 0xFF, range));
}

void EncodeWords4(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  for (std::size_t j = 0; j < real.size(); j += 32) {
    const uint8x16_t a = FieldBytes(real.data() + j, 8, 0xF, range), b = FieldBytes(real.data() + j + 16, 8, 0xF, range);
    // The earlier sample of each pair (even) into the high nibble.
    vst1q_u8(out + j / 2, vsliq_n_u8(vuzp2q_u8(a, b), vuzp1q_u8(a, b), 4));
  }
}

void EncodeWords2(const SpectrumArray& real, std::uint8_t* out, FieldRange& range) {
  for (std::size_t j = 0; j < real.size(); j += 64) {
    const Single* x = real.data() + j;
    const uint8x16_t a = FieldBytes(x, 2, 0x3, range), b = FieldBytes(x + 16, 2, 0x3, range);
    const uint8x16_t c = FieldBytes(x + 32, 2, 0x3, range), d = FieldBytes(x + 48, 2, 0x3, range);
    // Samples 4k + r of the 64 for each r, by two rounds of unzipping.
    const uint8x16_t evenLo = vuzp1q_u8(a, b), oddLo = vuzp2q_u8(a, b);
    const uint8x16_t evenHi = vuzp1q_u8(c, d), oddHi = vuzp2q_u8(c, d);
    const uint8x16_t first = vuzp1q_u8(evenLo, evenHi), third = vuzp2q_u8(evenLo, evenHi);
    const uint8x16_t second = vuzp1q_u8(oddLo, oddHi), fourth = vuzp2q_u8(oddLo, oddHi);
    // 64 * first + 16 * second + 4 * third + fourth.
    vst1q_u8(out + j / 4, vsliq_n_u8(vsliq_n_u8(vsliq_n_u8(fourth, third, 2), second, 4), first, 6));
  }
}

}  // namespace

#include "vector_word_codec_entries.inc"
