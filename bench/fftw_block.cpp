// The FFTW peer's block: decode, forward, shift, inverse, encode. Built for
// the machine it is built on (-march=native): the decode and encode loops are
// written for the compiler to vectorise, and FFTW picks its own vector code
// at run time anyway.
#include "bench/fftw_block.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kHalf = kFftwPoints / 2;

}  // namespace

void FftwDecodeWords(const std::uint16_t* __restrict words, FftwElement* __restrict data) {
  for (int n = 0; n < kFftwPoints; ++n) {
    data[n].re = static_cast<float>(static_cast<int>(words[n]) - 32768);
    data[n].im = 0.0f;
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

// The scaling by 2^-12 is exact; the conversion rounds in the processor's
// mode, round to nearest with ties to even, which nothing here changes.
void FftwEncodeWords(const FftwElement* __restrict data, std::uint16_t* __restrict words) {
  for (int n = 0; n < kFftwPoints; ++n) {
    const int whole = static_cast<int>(std::rint(data[n].re * (1.0f / kFftwPoints)));
    words[n] = static_cast<std::uint16_t>(whole + 32768);
  }
}

void FftwProcessBlock(const FftwPeer& peer, int shift, const std::uint16_t* input, std::uint16_t* output) {
  FftwDecodeWords(input, peer.samples);
  fftwf_execute(peer.forward);
  FftwShiftInPlace(peer.spectrum, shift);
  fftwf_execute(peer.inverse);
  FftwEncodeWords(peer.samples, output);
}
