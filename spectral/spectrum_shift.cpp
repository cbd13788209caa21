// The spectrum shift, done in place on each array alike: the shift stage for
// a negative, zero or positive shift, then the move down by one element.
// Each loop runs in the direction that reads its source before overwriting it.
#include "spectral/spectrum_shift.h"

#include <cassert>

namespace {

constexpr int kHalf = kTransformPoints / 2;  // 2048: the last element of the lower half
constexpr int kLast = kTransformPoints;      // 4096

// Both halves toward zero by T; the 2T bins around the middle take element 2048.
void ShiftDown(SpectrumArray& x, int T) {
  const Single saved = Element(x, kHalf);
  for (int i = 1; i <= kHalf - T; ++i) Element(x, i) = Element(x, i + T);
  for (int i = kLast; i >= kHalf + 1 + T; --i) Element(x, i) = Element(x, i - T);
  for (int i = kHalf + 1 - T; i <= kHalf + T; ++i) Element(x, i) = saved;
}

// Both halves away from zero by S; the emptied ends take elements 1 and 4096.
void ShiftUp(SpectrumArray& x, int S) {
  const Single first = Element(x, 1);
  const Single last = Element(x, kLast);
  for (int i = kHalf; i >= S + 1; --i) Element(x, i) = Element(x, i - S);
  for (int i = kHalf + 1; i <= kLast - S; ++i) Element(x, i) = Element(x, i + S);
  for (int i = 1; i <= S; ++i) Element(x, i) = first;
  for (int i = kLast + 1 - S; i <= kLast; ++i) Element(x, i) = last;
}

// Not a rotation: element 4096 keeps its value (and 4095 copies it), the
// former element 1 is dropped.
void MoveDownOne(SpectrumArray& x) {
  for (int i = 1; i <= kLast - 1; ++i) Element(x, i) = Element(x, i + 1);
  Element(x, kLast) = Element(x, kLast - 1);
}

void ShiftArray(SpectrumArray& x, Int16 shift) {
  // Beyond this range the moves would leave the array; the dialogue admits nothing else.
  assert(shift >= -(kHalf - 1) && shift <= kHalf - 1);
  if (shift < 0) ShiftDown(x, -shift);
  if (shift > 0) ShiftUp(x, shift);
  MoveDownOne(x);
}

}  // namespace

void ShiftSpectrum(SpectrumBuffers& spectrum, Int16 shift) {
  ShiftArray(spectrum.real, shift);
  ShiftArray(spectrum.imag, shift);
}
