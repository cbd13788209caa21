// Radix-4 decimation-in-frequency transform with three butterfly kinds (unit,
// eighth-turn, general), the digit-reversal permutation, and the inverse built
// from them. Every sum, difference and rotated value is kept as a Single, and
// each stored value is one Extended expression rounded once: the output bytes
// depend on exactly these roundings.
// Divisions: butterflies, stage loop, permutation, the two directions.
#include "spectral/radix4_transform.h"

#include <utility>

namespace {

// sqrt(1/2) as a single, 0x3F3504F3: the same value as cosine[N/8 + 1].
constexpr Single c = 0.70710677f;

// The four elements one butterfly joins, Q apart.
struct ButterflyIndices {
  int i0, i1, i2, i3;
};

// The eight partial sums every butterfly starts from; all eight inputs are
// read before any element is written.
struct PartialSums {
  Single u1, u2, u3, u4, w1, w2, w3, w4;
};

// The six twiddle values of one group position, read from the tables once.
struct GroupTwiddles {
  Single co1, co2, co3, si1, si2, si3;
};

/* ---------------------------- butterflies ---------------------------- */

PartialSums FormPartialSums(const SpectrumArray& X, const SpectrumArray& Y, ButterflyIndices b) {
  PartialSums s;
  s.u1 = Single(Extended(Element(X, b.i0)) + Element(X, b.i2));
  s.u2 = Single(Extended(Element(X, b.i0)) - Element(X, b.i2));
  s.w1 = Single(Extended(Element(Y, b.i0)) + Element(Y, b.i2));
  s.w2 = Single(Extended(Element(Y, b.i0)) - Element(Y, b.i2));
  s.u3 = Single(Extended(Element(X, b.i1)) + Element(X, b.i3));
  s.u4 = Single(Extended(Element(X, b.i1)) - Element(X, b.i3));
  s.w3 = Single(Extended(Element(Y, b.i1)) + Element(Y, b.i3));
  s.w4 = Single(Extended(Element(Y, b.i1)) - Element(Y, b.i3));
  return s;
}

// Group position 1: the twiddle is 1, so no multiplication at all.
void UnitButterfly(SpectrumArray& X, SpectrumArray& Y, ButterflyIndices b) {
  const PartialSums s = FormPartialSums(X, Y, b);
  Element(X, b.i0) = Single(Extended(s.u1) + s.u3);
  Element(X, b.i2) = Single(Extended(s.u1) - s.u3);
  Element(X, b.i1) = Single(Extended(s.u2) + s.w4);
  Element(X, b.i3) = Single(Extended(s.u2) - s.w4);
  Element(Y, b.i0) = Single(Extended(s.w1) + s.w3);
  Element(Y, b.i2) = Single(Extended(s.w1) - s.w3);
  Element(Y, b.i1) = Single(Extended(s.w2) - s.u4);
  Element(Y, b.i3) = Single(Extended(s.w2) + s.u4);
}

// Group position j8, twiddle angles pi/4, pi/2, 3pi/4: the quarter turn is an
// exchange with a sign, the other two need only the constant c.
void EighthTurnButterfly(SpectrumArray& X, SpectrumArray& Y, ButterflyIndices b) {
  const PartialSums s = FormPartialSums(X, Y, b);
  Element(X, b.i0) = Single(Extended(s.u1) + s.u3);
  Element(Y, b.i0) = Single(Extended(s.w1) + s.w3);
  // Multiplication by -i, straight from the partial sums with one rounding.
  Element(X, b.i2) = Single(Extended(s.w1) - s.w3);
  Element(Y, b.i2) = Single(Extended(s.u3) - s.u1);
  const Single t3r = Single(Extended(s.u2) - s.w4);
  const Single t1r = Single(Extended(s.u2) + s.w4);
  const Single t3i = Single(Extended(s.w2) + s.u4);
  const Single t1i = Single(Extended(s.w2) - s.u4);
  // The sum and the product by c form one expression: rounded once.
  Element(X, b.i1) = Single((Extended(t1i) + t1r) * c);
  Element(Y, b.i1) = Single((Extended(t1i) - t1r) * c);
  Element(X, b.i3) = Single((Extended(t3i) - t3r) * c);
  Element(Y, b.i3) = Single(-(Extended(t3i) + t3r) * c);
}

// Any other group position: output pair m is (tmr + i*tmi) * (com - i*sim).
void GeneralButterfly(SpectrumArray& X, SpectrumArray& Y, ButterflyIndices b, const GroupTwiddles& w) {
  const PartialSums s = FormPartialSums(X, Y, b);
  Element(X, b.i0) = Single(Extended(s.u1) + s.u3);
  Element(Y, b.i0) = Single(Extended(s.w1) + s.w3);
  const Single t2r = Single(Extended(s.u1) - s.u3);
  const Single t3r = Single(Extended(s.u2) - s.w4);
  const Single t1r = Single(Extended(s.u2) + s.w4);
  const Single t2i = Single(Extended(s.w1) - s.w3);
  const Single t3i = Single(Extended(s.w2) + s.u4);
  const Single t1i = Single(Extended(s.w2) - s.u4);
  // Both products and their sum stay in extended; one rounding per output.
  Element(X, b.i1) = Single(Extended(w.co1) * t1r + Extended(w.si1) * t1i);
  Element(Y, b.i1) = Single(Extended(w.co1) * t1i - Extended(w.si1) * t1r);
  Element(X, b.i2) = Single(Extended(w.co2) * t2r + Extended(w.si2) * t2i);
  Element(Y, b.i2) = Single(Extended(w.co2) * t2i - Extended(w.si2) * t2r);
  Element(X, b.i3) = Single(Extended(w.co3) * t3r + Extended(w.si3) * t3i);
  Element(Y, b.i3) = Single(Extended(w.co3) * t3i - Extended(w.si3) * t3r);
}

/* ----------------------------- stage loop ---------------------------- */

ButterflyIndices StartingAt(Int16 i0, Int16 Q) {
  const Int16 i1 = Int16(i0 + Q);
  const Int16 i2 = Int16(i1 + Q);
  const Int16 i3 = Int16(i2 + Q);
  return {i0, i1, i2, i3};
}

// The M stages. Stage k splits the block into N/L groups of L elements; each
// group position j owns one butterfly per group, joining elements Q = L/4
// apart. The result is left in base-4 digit-reversed order.
void RunStages(SpectrumArray& X, SpectrumArray& Y, Int16 N, Int16 M, const SpectrumArray& C,
               const SpectrumArray& S) {
  Int16 Q = N;
  for (Int16 k = 1; k <= M; ++k) {
    const Int16 L = Q;
    Q = Int16(L / 4);
    const Int16 j8 = Int16(Q / 2 + 1);  // the group position whose angle is pi/4

    for (Int16 i0 = 1; i0 <= N; i0 = Int16(i0 + L)) UnitButterfly(X, Y, StartingAt(i0, Q));
    // In the last stage Q = 1: position 1 is the only one.
    if (k == M) break;

    const Int16 ie = Int16(N / L);  // table stride of this stage
    Int16 ia = 1;
    for (Int16 j = 2; j <= Q; ++j) {
      ia = Int16(ia + ie);  // 1 + (j - 1) * ie: the angle (j - 1) * 2pi / L
      if (j == j8) {
        for (Int16 i0 = j; i0 <= N; i0 = Int16(i0 + L)) EighthTurnButterfly(X, Y, StartingAt(i0, Q));
        continue;
      }
      const Int16 ia2 = Int16(2 * ia - 1);  // twice the angle
      const Int16 ia3 = Int16(3 * ia - 2);  // three times the angle
      const GroupTwiddles w{Element(C, ia), Element(C, ia2), Element(C, ia3),
                            Element(S, ia), Element(S, ia2), Element(S, ia3)};
      for (Int16 i0 = j; i0 <= N; i0 = Int16(i0 + L)) GeneralButterfly(X, Y, StartingAt(i0, Q), w);
    }
  }
}

/* ----------------------------- permutation --------------------------- */

void ExchangeElements(SpectrumArray& X, SpectrumArray& Y, int a, int b) {
  std::swap(Element(X, a), Element(X, b));
  std::swap(Element(Y, a), Element(Y, b));
}

}  // namespace

// j counts in base-4 digit-reversed order while i counts normally: adding g
// to j is a carry that ripples from the top digit down. Exchanging only when
// i < j visits each pair once.
void PermuteDigitReversed(SpectrumArray& X, SpectrumArray& Y, Int16 N) {
  Int16 j = 1;
  for (Int16 i = 1; i <= N - 1; ++i) {
    if (i < j) ExchangeElements(X, Y, i, j);
    Int16 g = Int16(N / 4);
    while (3 * g < j) {
      j = Int16(j - 3 * g);
      g = Int16(g / 4);
    }
    j = Int16(j + g);
  }
}

/* ---------------------------- the directions ------------------------- */

void ForwardTransform(SpectrumArray& real, SpectrumArray& imag, Int16 n, Int16 m,
                      const SpectrumArray& cosine, const SpectrumArray& sine) {
  RunStages(real, imag, n, m, cosine, sine);
  PermuteDigitReversed(real, imag, n);
}

void InverseTransform(SpectrumArray& real, SpectrumArray& imag, Int16 n, Int16 m,
                      const SpectrumArray& cosine, const SpectrumArray& sine) {
  // Element d and element n + 1 - d change places. Running the forward
  // machinery over the reversed block gives the positive-exponent sum, with
  // input element p counted as frequency p.
  for (int d = 1; d <= n / 2; ++d) ExchangeElements(real, imag, d, n - d + 1);

  RunStages(real, imag, n, m, cosine, sine);
  PermuteDigitReversed(real, imag, n);

  // 1/n as a single: 2^-12 for n = 4096, so the products are exact unless
  // they fall into the subnormal range.
  const Single f = Single(1.0L / Extended(n));
  for (int i = 1; i <= n; ++i) {
    Element(real, i) = Single(Extended(Element(real, i)) * f);
    Element(imag, i) = Single(Extended(Element(imag, i)) * f);
  }
}
