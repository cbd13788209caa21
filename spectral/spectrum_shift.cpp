// The spectrum shift, done in place on each array alike: the shift stage for
// a negative, zero or positive shift, then the move down by one element.
// Each move is one overlapping copy of a run of elements (std::copy toward the
// front, std::copy_backward toward the back, so each reads its source before
// overwriting it): pure moves of values, done as memory moves, which run
// several times faster than element loops whose overlap the compiler cannot
// rule out for a shift known only at run time.
#include "spectral/spectrum_shift.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr int kHalf = kTransformPoints / 2;  // 2048: the last element of the lower half
constexpr int kLast = kTransformPoints;      // 4096

// Both halves toward zero by T; the 2T bins around the middle take element 2048.
void ShiftDown(SpectrumArray& x, int T) {
  const Single saved = Element(x, kHalf);
  // Elements 1 .. 2048 - T take elements 1 + T .. 2048.
  std::copy(&Element(x, 1 + T), &Element(x, kHalf) + 1, &Element(x, 1));
  // Elements 2049 + T .. 4096 take elements 2049 .. 4096 - T.
  std::copy_backward(&Element(x, kHalf + 1), &Element(x, kLast - T) + 1, &Element(x, kLast) + 1);
  std::fill(&Element(x, kHalf + 1 - T), &Element(x, kHalf + T) + 1, saved);
}

// Both halves away from zero by S; the emptied ends take elements 1 and 4096.
void ShiftUp(SpectrumArray& x, int S) {
  const Single first = Element(x, 1);
  const Single last = Element(x, kLast);
  // Elements S + 1 .. 2048 take elements 1 .. 2048 - S.
  std::copy_backward(&Element(x, 1), &Element(x, kHalf - S) + 1, &Element(x, kHalf) + 1);
  // Elements 2049 .. 4096 - S take elements 2049 + S .. 4096.
  std::copy(&Element(x, kHalf + 1 + S), &Element(x, kLast) + 1, &Element(x, kHalf + 1));
  std::fill(&Element(x, 1), &Element(x, S) + 1, first);
  std::fill(&Element(x, kLast + 1 - S), &Element(x, kLast) + 1, last);
}

// Not a rotation: element 4096 keeps its value (and 4095 copies it), the
// former element 1 is dropped.
void MoveDownOne(SpectrumArray& x) {
  // Elements 1 .. 4095 take elements 2 .. 4096.
  std::copy(&Element(x, 2), &Element(x, kLast) + 1, &Element(x, 1));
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
