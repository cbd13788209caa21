// The spectrum shift, done in place on each array alike: the shift stage for
// a negative, zero or positive shift, then the move down by one element.
// Both are pure moves of values, so they are done together: each element's
// final source is worked out below for the two steps in a row, and every run
// of elements with one offset is one memory move (std::copy toward the front,
// std::copy_backward toward the back, each reading its source before
// overwriting it). That passes over each array once, with moves several
// times faster than element loops whose overlap the compiler cannot rule out
// for a shift known only at run time.
//
// Notation: x is the array before, s after the shift stage, y after the move
// down, which gives y[j] = s[j + 1] for j <= 4095 and y[4096] = s[4096].
#include "spectral/spectrum_shift.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr int kHalf = kTransformPoints / 2;  // 2048: the last element of the lower half
constexpr int kLast = kTransformPoints;      // 4096

// Elements first .. last (1-based, inclusive) as a range.
// (last = first - 1: empty).
Single* From(SpectrumArray& x, int first) { return x.data() + (first - 1); }
Single* PastTo(SpectrumArray& x, int last) { return x.data() + last; }

// Shift stage toward zero by T (1 <= T <= 2047): s[i] = x[i + T] for
// i <= 2048 - T, s[i] = x[i - T] for i >= 2049 + T, and the 2T bins between
// take x[2048]. After the move down:
//   y[j] = x[j + 1 + T]  for 1 <= j <= 2047 - T
//   y[j] = x[2048]       for 2048 - T <= j <= 2047 + T
//   y[j] = x[j + 1 - T]  for 2048 + T <= j <= 4095
//   y[4096] = s[4096] = x[4096 - T].
// The first run reads 2 + T .. 2048 and writes below 2048 - T; the second
// reads 2049 .. 4096 - T and writes from 2048 + T up: neither touches what
// the other reads. x[2048] and x[4096 - T] are taken before, the fill after.
void ShiftDownAndMove(SpectrumArray& x, int T) {
  const Single middle = Element(x, kHalf);
  const Single end = Element(x, kLast - T);
  std::copy(From(x, 2 + T), PastTo(x, kHalf), From(x, 1));
  std::copy_backward(From(x, kHalf + 1), PastTo(x, kLast - T), PastTo(x, kLast - 1));
  std::fill(From(x, kHalf - T), PastTo(x, kHalf - 1 + T), middle);
  Element(x, kLast) = end;
}

// Shift stage away from zero by S (1 <= S <= 2047): s[i] = x[1] for i <= S,
// s[i] = x[i - S] for S + 1 <= i <= 2048, s[i] = x[i + S] for
// 2049 <= i <= 4096 - S, and x[4096] for i >= 4097 - S. After the move down:
//   y[j] = x[1]          for 1 <= j <= S - 1
//   y[j] = x[j + 1 - S]  for S <= j <= 2047
//   y[j] = x[j + 1 + S]  for 2048 <= j <= 4095 - S
//   y[j] = x[4096]       for 4096 - S <= j <= 4096 (y[4096] = s[4096]).
// The first run reads 1 .. 2048 - S and writes S .. 2047; the second reads
// 2049 + S .. 4096 and writes 2048 .. 4095 - S: again disjoint. The ends are
// taken before and filled after.
void ShiftUpAndMove(SpectrumArray& x, int S) {
  const Single first = Element(x, 1);
  const Single last = Element(x, kLast);
  std::copy_backward(From(x, 1), PastTo(x, kHalf - S), PastTo(x, kHalf - 1));
  std::copy(From(x, kHalf + 1 + S), PastTo(x, kLast), From(x, kHalf));
  std::fill(From(x, 1), PastTo(x, S - 1), first);
  std::fill(From(x, kLast - S), PastTo(x, kLast), last);
}

// No shift stage: y[j] = x[j + 1] for j <= 4095 and y[4096] = x[4096]. Not a
// rotation: element 4096 keeps its value, the former element 1 is dropped.
void MoveDownOne(SpectrumArray& x) {
  std::copy(From(x, 2), PastTo(x, kLast), From(x, 1));
  Element(x, kLast) = Element(x, kLast - 1);
}

void ShiftArray(SpectrumArray& x, Int16 shift) {
  // Beyond this range the moves would leave the array; the dialogue admits nothing else.
  assert(shift >= -(kHalf - 1) && shift <= kHalf - 1);
  if (shift < 0) {
    ShiftDownAndMove(x, -shift);
  } else if (shift > 0) {
    ShiftUpAndMove(x, shift);
  } else {
    MoveDownOne(x);
  }
}

}  // namespace

void ShiftSpectrum(SpectrumBuffers& spectrum, Int16 shift) {
  ShiftArray(spectrum.real, shift);
  ShiftArray(spectrum.imag, shift);
}
