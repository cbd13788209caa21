// The FFTW peer's block: decode, forward, shift, inverse, encode. Built for
// the machine it is built on (-march=native): the decode and encode loops are
// written for the compiler to vectorise, one loop per word length with the
// word length a constant in it, and FFTW picks its own vector code at run
// time anyway.
#include "bench/fftw_block.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kHalf = kFftwPoints / 2;

// ---- words of 16 bits --------------------------------------------------------

// The word of sample n, least significant byte first whatever the
// processor's order: on a little-endian processor one load of two bytes.
std::uint16_t Word16At(const unsigned char* bytes, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t word;
    std::memcpy(&word, bytes + 2 * n, sizeof word);
    return word;
  } else {
    return static_cast<std::uint16_t>(bytes[2 * n] | (bytes[2 * n + 1] << 8));
  }
}

void StoreWord16(unsigned char* bytes, int n, std::uint16_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes + 2 * n, &word, sizeof word);
  } else {
    bytes[2 * n] = static_cast<unsigned char>(word & 255);
    bytes[2 * n + 1] = static_cast<unsigned char>(word >> 8);
  }
}

void DecodeWords16(const unsigned char* __restrict bytes, FftwElement* __restrict data) {
  for (int n = 0; n < kFftwPoints; ++n) {
    data[n].re = static_cast<float>(static_cast<int>(Word16At(bytes, n)) - 32768);
    data[n].im = 0.0f;
  }
}

// The scaling by 2^-12 is exact; the conversion rounds in the processor's
// mode, round to nearest with ties to even, which nothing here changes.
// Adding the centre to the rounded value is adding it before rounding, as
// binslide does, since the centre is even; the cast to 16 bits keeps the low
// bits, so a value beyond the range wraps.
void EncodeWords16(const FftwElement* __restrict data, unsigned char* __restrict bytes) {
  for (int n = 0; n < kFftwPoints; ++n) {
    const int whole = static_cast<int>(std::rint(data[n].re * (1.0f / kFftwPoints)));
    StoreWord16(bytes, n, static_cast<std::uint16_t>(whole + 32768));
  }
}

// ---- words of 2, 4 and 8 bits ------------------------------------------------

// Each byte holds 8 / kBits samples, the earlier in the higher bits. The
// loops run over the bytes, so that a byte is loaded once and its samples
// are taken with constant shifts, the inner loop unrolled.
template <int kBits>
void DecodeSmallWords(const unsigned char* __restrict bytes, FftwElement* __restrict data) {
  constexpr int kPerByte = 8 / kBits;
  constexpr int kMask = (1 << kBits) - 1;
  constexpr int kCentre = 1 << (kBits - 1);
  for (int k = 0; k < kFftwPoints / kPerByte; ++k) {
    const int byte = bytes[k];
    for (int i = 0; i < kPerByte; ++i) {
      data[kPerByte * k + i].re = static_cast<float>(((byte >> (8 - kBits * (i + 1))) & kMask) - kCentre);
      data[kPerByte * k + i].im = 0.0f;
    }
  }
}

// Rounded as the 16-bit words are; the mask keeps the word's low bits, so a
// value beyond the range wraps. Words that share a byte are rounded into a
// byte each first and packed after: the rounding then runs on whole vectors,
// where rounding and packing in one loop took 1.3 to 1.5 times as long.
template <int kBits>
void EncodeSmallWords(const FftwElement* __restrict data, unsigned char* __restrict bytes) {
  constexpr int kPerByte = 8 / kBits;
  constexpr int kMask = (1 << kBits) - 1;
  constexpr int kCentre = 1 << (kBits - 1);
  const auto word = [](const FftwElement& element) {
    const int whole = static_cast<int>(std::rint(element.re * (1.0f / kFftwPoints)));
    return static_cast<unsigned char>((whole + kCentre) & kMask);
  };
  if constexpr (kPerByte == 1) {
    for (int n = 0; n < kFftwPoints; ++n) bytes[n] = word(data[n]);
  } else {
    alignas(64) unsigned char words[kFftwPoints];
    for (int n = 0; n < kFftwPoints; ++n) words[n] = word(data[n]);
    for (int k = 0; k < kFftwPoints / kPerByte; ++k) {
      int byte = 0;
      for (int i = 0; i < kPerByte; ++i) byte |= words[kPerByte * k + i] << (8 - kBits * (i + 1));
      bytes[k] = static_cast<unsigned char>(byte);
    }
  }
}

}  // namespace

void FftwDecodeWords(int wordBits, const unsigned char* __restrict bytes, FftwElement* __restrict data) {
  switch (wordBits) {
    case 16: DecodeWords16(bytes, data); break;
    case 8: DecodeSmallWords<8>(bytes, data); break;
    case 4: DecodeSmallWords<4>(bytes, data); break;
    default: DecodeSmallWords<2>(bytes, data); break;
  }
}

// Both halves move away from zero (or toward it), the emptied bins are
// filled with copies of one bin, and then the mean's place takes the former
// frequency 4095 (binslide's move down by one, seen in this order). Within
// each half the sources and targets stay in that half, so one memmove per
// half is exact.
void FftwShiftInPlace(FftwElement* data, int shift) {
  if (shift >= 0) {
    const int s = shift;
    const FftwElement mean = data[0];
    const FftwElement top = data[kFftwPoints - 1];
    std::memmove(data + s, data, sizeof(FftwElement) * (kHalf - s));
    std::memmove(data + kHalf, data + kHalf + s, sizeof(FftwElement) * (kHalf - s));
    for (int f = 0; f < s; ++f) data[f] = mean;
    for (int f = kFftwPoints - s; f < kFftwPoints; ++f) data[f] = top;
  } else {
    const int t = -shift;
    const FftwElement edge = data[kHalf - 1];
    std::memmove(data, data + t, sizeof(FftwElement) * (kHalf - t));
    std::memmove(data + kHalf + t, data + kHalf, sizeof(FftwElement) * (kHalf - t));
    for (int f = kHalf - t; f < kHalf + t; ++f) data[f] = edge;
  }
  data[0] = data[kFftwPoints - 1];
}

void FftwEncodeWords(int wordBits, const FftwElement* __restrict data, unsigned char* __restrict bytes) {
  switch (wordBits) {
    case 16: EncodeWords16(data, bytes); break;
    case 8: EncodeSmallWords<8>(data, bytes); break;
    case 4: EncodeSmallWords<4>(data, bytes); break;
    default: EncodeSmallWords<2>(data, bytes); break;
  }
}

void FftwProcessBlock(const FftwPeer& peer, int wordBits, int shift, const unsigned char* input,
                      unsigned char* output) {
  FftwDecodeWords(wordBits, input, peer.samples);
  fftwf_execute(peer.forward);
  FftwShiftInPlace(peer.spectrum, shift);
  fftwf_execute(peer.inverse);
  FftwEncodeWords(wordBits, peer.samples, output);
}
