// The vector engine: the radix-4 stages of radix4_transform.cpp eight lanes at
// a time. Stages 1 to 3 run as three wide passes (lanes along the group
// position); stages 4 to 6, the digit-reversal permutation and, for the
// inverse, the scaling run as one last pass over transposed blocks of 64.
// Divisions: why the bits are the same; lane helpers; rotations and their
// decisions; butterflies; the wide passes; the last pass; the directions;
// set-up.
//
// ---- why the bits are the same ----------------------------------------------
//
// The extended engine evaluates each stored value as one expression over
// single operands in the x87 format (64-bit significand) and rounds it once to
// single. Here every store is argued to round to the same single.
//
// 1. One operation on two singles (the eight partial sums, the six t values,
//    every output of a unit butterfly, the first outputs of the others, the
//    quarter turn X[i2], Y[i2] of the eighth-turn butterfly, the 2^-12
//    scaling). The exact result is rounded to 64 bits and then to 24. Because
//    64 >= 2 * 24 + 2, rounding first to 64 bits never moves a value across or
//    onto a point halfway between two singles that the exact value was not
//    already on, so the double rounding equals one rounding of the exact
//    value: the single-precision operation itself. The extended exponent range
//    is wider than single's, so this holds for results that become subnormal
//    singles too (a sum that lands there is exact anyway; a product by 2^-12
//    is exact in extended and rounded once). Signs of zero follow the same
//    rules in both formats. Single-precision vector lanes give these bits.
//
// 2. A rotation co*a + si*b (co, si, a, b singles). Each product has at most
//    48 significant bits and an exponent far inside double's range, so it is
//    exact in double; V = co*a + si*b is the exact value. The vector path
//    forms D = fma(co, a, si*b) = RN53(V), one rounding of V; the extended path
//    forms E = RN64(V). A midpoint m between two singles has 25 significant
//    bits, so it is a double and an extended number. No such m lies strictly
//    between V and D (else m would be a double nearer to V than D), nor between
//    V and E. So V, D and E share one closed interval between neighbouring
//    midpoints. If D is not itself a midpoint, neither is E (E = m would put V
//    within half an extended ulp of m, and D = RN53(V) would then be m too),
//    and D and E round to the same single. Only D exactly on a midpoint needs
//    a decision: the rounding error of the sum (TwoSum of the two exact
//    products) is zero when V = D, a true tie that E meets too and that both
//    formats break to even; otherwise the value is recomputed in extended.
//    In double a midpoint of a normal single is a value whose low 29
//    significand bits are 1 followed by 28 zeros: one mask and one compare.
//    FMA only saves an instruction: mul-then-add gives the same D. Where the
//    operands are known to be whole numbers small enough for V to fit in 53
//    bits (a decoded block in the forward transform), D = V always and no
//    midpoint needs testing at all; see WholeNumberWitness.
//
// 3. The eighth turn (a +- b)*c rounds twice in each format: the sum, then the
//    product by c. With relative errors below 2^-53 (double) and 2^-64
//    (extended) per rounding, |D - E| < |V| * (2^-52 + 2^-63 + 2^-105), and
//    since |V| < 2 ulp(D) * 2^52 this is below 2.002 ulp(D). When D is at least
//    3 ulps of D from every midpoint, E lies strictly on the same side of each
//    midpoint as D and rounds to the same single. The low 29 bits measure the
//    distance to the midpoints of D's own binade in ulps of D; the midpoints of
//    a neighbouring binade are 2^27 ulps or more away. A value closer than 3
//    ulps is recomputed in extended. That is rare: for a sum that is a whole
//    number below 2^24 the product by c (24 bits, odd) is exact in double with
//    its lowest 5 of those 29 bits zero and is never a midpoint, so it is at
//    least 32 ulps away; for other sums about 7 values in 2^29 come that close.
//
// 4. Below the normal single range the midpoint tests above do not measure the
//    right grid. A double that is converted to a subnormal single with a
//    rounding raises the underflow flag, so the three wide passes run with the
//    flag cleared first; if it is up afterwards, the extended engine redoes the
//    whole transform from the arrays, which those passes have not touched yet.
//    The last pass writes the arrays, but each of its steps reads only the
//    scratch arrays: a step that raises the flag is run again with its
//    rotated values tested, and an output vector holding a value below 2^-126
//    (and not zero) is recomputed in extended. A double that becomes a
//    subnormal single exactly is a single, far from any midpoint, and needs
//    nothing; the midpoint tests may take such a value for a candidate, and
//    the extended recomputation they then ask for is right anyway.
//
// 5. Pure moves (the inverse's reversal, the digit-reversal permutation) copy
//    values unchanged, so reading the reversed order in the first pass and
//    writing the permuted order in the last gives the same arrays.
//
// The arguments assume round to nearest and gradual underflow, which the
// program sets at start-up; a transform that finds other modes is handed to
// the extended engine. The faults raised (invalid operation, overflow) are
// the extended engine's as long as no value overflows: a lane that the unit or
// eighth-turn butterfly takes over still computes 0 * value, which an
// infinity would turn into an invalid operation of its own. Blocks of samples
// stay far from overflow.
#include "spectral/vector_transform.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "spectral/radix4_transform.h"

// Everything from here to the pop is compiled for AVX2 and FMA and only ever
// called after ProcessorHasVectorUnit(). The helpers live in an anonymous
// namespace, so no AVX2 copy of a shared inline function can stand in for the
// plain one elsewhere in the program.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

constexpr int kN = kTransformPoints;
constexpr int kWidePasses = 3;
constexpr int kWidePassPositions[kWidePasses] = {1024, 256, 64};  // Q of stages 1 to 3
constexpr int kStage4Positions = 16;  // Q of stage 4, done in the last pass

// sqrt(1/2) as a single, 0x3F3504F3, as the extended engine uses it.
constexpr Single kHalfRoot = 0.70710677f;

// MXCSR: the underflow flag, and the mode bits the argument relies on being
// clear (denormals-are-zero, rounding control, flush-to-zero).
constexpr unsigned kUnderflowFlag = 0x0010;
constexpr unsigned kForeignModes = 0x0040 | 0x6000 | 0x8000;

/* ---------------------------- lane helpers --------------------------- */

__m256 Load(const Single* p) { return _mm256_loadu_ps(p); }
void Store(Single* p, __m256 v) { _mm256_storeu_ps(p, v); }

// Eight singles read in descending order from the eight elements that end at
// kN - 1 - i, i.e. logical element i of the reversed array and its successors.
__m256 LoadReversed(const Single* base, int i) {
  const __m256i descending = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  return _mm256_permutevar8x32_ps(_mm256_loadu_ps(base + (kN - 8 - i)), descending);
}

template <bool kReversed>
__m256 LoadInput(const Single* base, int i) {
  if constexpr (kReversed) return LoadReversed(base, i);
  return Load(base + i);
}

// Eight lanes as two vectors of four doubles; every single is exact in double.
struct Halves {
  __m256d lo, hi;
};

Halves Widen(__m256 v) {
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}

// Rounds to single, to nearest with ties to even (the MXCSR mode).
__m256 Narrow(Halves d) { return _mm256_set_m128(_mm256_cvtpd_ps(d.hi), _mm256_cvtpd_ps(d.lo)); }

// The low 32 bits of all eight doubles, lanes in a mixed order: enough for
// tests that only ask whether any lane qualifies.
__m256i LowWords(Halves d) {
  return _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castpd_ps(d.lo), _mm256_castpd_ps(d.hi), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The low 29 significand bits: D's position between two neighbouring singles
// in ulps of D; a midpoint is 2^28.
constexpr int kBelowSingleMask = 0x1FFFFFFF;
constexpr int kMidpointPattern = 0x10000000;

// Lanes exactly on a midpoint (for values in the normal single range).
__m256i MidpointLanes(Halves d) {
  const __m256i low = _mm256_and_si256(LowWords(d), _mm256_set1_epi32(kBelowSingleMask));
  return _mm256_cmpeq_epi32(low, _mm256_set1_epi32(kMidpointPattern));
}

// Lanes within 3 ulps of D of a midpoint: low bits in 2^28 - 3 .. 2^28 + 3.
__m256i NearMidpointLanes(Halves d) {
  const __m256i low = _mm256_and_si256(LowWords(d), _mm256_set1_epi32(kBelowSingleMask));
  const __m256i offset = _mm256_sub_epi32(low, _mm256_set1_epi32(kMidpointPattern - 3));
  return _mm256_cmpeq_epi32(_mm256_min_epu32(offset, _mm256_set1_epi32(6)), offset);
}

// Lanes with 0 < |D| < 2^-126: they round to a subnormal single.
__m256i TinyLanes(Halves d) {
  const __m256d magnitudeMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m256d smallestNormal = _mm256_set1_pd(0x1p-126);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d lo = _mm256_and_pd(d.lo, magnitudeMask), hi = _mm256_and_pd(d.hi, magnitudeMask);
  const __m256d tinyLo = _mm256_and_pd(_mm256_cmp_pd(lo, smallestNormal, _CMP_LT_OQ), _mm256_cmp_pd(lo, zero, _CMP_GT_OQ));
  const __m256d tinyHi = _mm256_and_pd(_mm256_cmp_pd(hi, smallestNormal, _CMP_LT_OQ), _mm256_cmp_pd(hi, zero, _CMP_GT_OQ));
  return _mm256_castpd_si256(_mm256_or_pd(tinyLo, tinyHi));
}

bool Any(__m256i mask) { return !_mm256_testz_si256(mask, mask); }

// Lane k of a vector of singles, through memory.
struct Lanes {
  alignas(32) Single v[8];
  explicit Lanes(__m256 x) { _mm256_store_ps(v, x); }
};

/* ------------------- rotations and their decisions ------------------- */

// One rotation's twiddles: cosines of lanes 0..7, then sines of lanes 0..7.
struct RotationTwiddles {
  const double* p;
  __m256d CosLo() const { return _mm256_load_pd(p); }
  __m256d CosHi() const { return _mm256_load_pd(p + 4); }
  __m256d SinLo() const { return _mm256_load_pd(p + 8); }
  __m256d SinHi() const { return _mm256_load_pd(p + 12); }
};

// The extended engine's two rotation expressions, lane by lane: the way back
// for values the vector rounding cannot settle. The doubles hold singles
// exactly, so widening them gives the extended engine's operands.
__m256 RotatedRealInExtended(__m256 tr, __m256 ti, RotationTwiddles w) {
  const Lanes r(tr), i(ti);
  alignas(32) Single out[8];
  for (int k = 0; k < 8; ++k) {
    out[k] = Single(Extended(w.p[k]) * r.v[k] + Extended(w.p[8 + k]) * i.v[k]);
  }
  return _mm256_load_ps(out);
}

__m256 RotatedImagInExtended(__m256 tr, __m256 ti, RotationTwiddles w) {
  const Lanes r(tr), i(ti);
  alignas(32) Single out[8];
  for (int k = 0; k < 8; ++k) {
    out[k] = Single(Extended(w.p[k]) * i.v[k] - Extended(w.p[8 + k]) * r.v[k]);
  }
  return _mm256_load_ps(out);
}

// The rounding error of D = RN53(p + q) for exact doubles p and q (TwoSum):
// zero exactly when D is the exact sum.
__m256d SumError(__m256d p, __m256d q, __m256d d) {
  const __m256d qPart = _mm256_sub_pd(d, p);
  const __m256d pPart = _mm256_sub_pd(d, qPart);
  return _mm256_add_pd(_mm256_sub_pd(p, pPart), _mm256_sub_pd(q, qPart));
}

// Of the lanes of one half on a midpoint, those whose sum p + q was rounded.
// exact gathers the lanes on a midpoint without an error, for the count.
__m256d RoundedTies(__m256d p, __m256d q, __m256d d, __m256d& exact) {
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(d), _mm256_set1_epi64x(kBelowSingleMask));
  const __m256d onMidpoint = _mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_set1_epi64x(kMidpointPattern)));
  const __m256d rounded = _mm256_cmp_pd(SumError(p, q, d), _mm256_setzero_pd(), _CMP_NEQ_UQ);
  exact = _mm256_or_pd(exact, _mm256_andnot_pd(rounded, onMidpoint));
  return _mm256_and_pd(onMidpoint, rounded);
}

bool AnyLane(__m256d mask) { return _mm256_movemask_pd(mask) != 0; }

// Keeps the vector result where a midpoint is an exact tie and recomputes the
// output vector in extended where it is not. Ties are rare where this is
// called; keeping the work out of line keeps the butterflies' code small.
[[gnu::noinline]] void SettleTies(__m256 tr, __m256 ti, Halves r, Halves i, RotationTwiddles w, Halves dx, Halves dy, __m256& x,
                __m256& y, VectorDecisionCounts& counts) {
  // x = co*tr + si*ti and y = co*ti + (-(si*tr)), each a rounded sum of two exact products.
  __m256d exact = _mm256_setzero_pd();
  const __m256d xRoundedLo = RoundedTies(_mm256_mul_pd(w.CosLo(), r.lo), _mm256_mul_pd(w.SinLo(), i.lo), dx.lo, exact);
  const __m256d xRoundedHi = RoundedTies(_mm256_mul_pd(w.CosHi(), r.hi), _mm256_mul_pd(w.SinHi(), i.hi), dx.hi, exact);
  const __m256d minusSinLo = _mm256_sub_pd(_mm256_setzero_pd(), w.SinLo());
  const __m256d minusSinHi = _mm256_sub_pd(_mm256_setzero_pd(), w.SinHi());
  const __m256d yRoundedLo = RoundedTies(_mm256_mul_pd(w.CosLo(), i.lo), _mm256_mul_pd(minusSinLo, r.lo), dy.lo, exact);
  const __m256d yRoundedHi = RoundedTies(_mm256_mul_pd(w.CosHi(), i.hi), _mm256_mul_pd(minusSinHi, r.hi), dy.hi, exact);
  counts.exactTies += AnyLane(exact);
  if (AnyLane(_mm256_or_pd(xRoundedLo, xRoundedHi))) [[unlikely]] {
    x = RotatedRealInExtended(tr, ti, w);
    ++counts.recomputedRotations;
  }
  if (AnyLane(_mm256_or_pd(yRoundedLo, yRoundedHi))) [[unlikely]] {
    y = RotatedImagInExtended(tr, ti, w);
    ++counts.recomputedRotations;
  }
}

// How a rotation meets midpoints. Rare: test for one and settle it out of
// line. Exact: every rotated value is known to be exact in double (see
// WholeNumberWitness), so every midpoint is a true tie and nothing is tested.
// Witnessed: as Exact, provided the witness confirms it after the pass.
enum class Ties { Rare, Exact, Witnessed };

// (tr + i*ti) * (co - i*si): x = co*tr + si*ti, y = co*ti - si*tr, each
// rounded once to single as the extended engine rounds it. kCheckTiny: also
// recompute output vectors with values below the normal single range (a step
// of the last pass run again because it raised the underflow flag).
template <bool kCheckTiny, Ties kTies = Ties::Rare>
[[gnu::always_inline]] inline void Rotate(__m256 tr, __m256 ti, RotationTwiddles w, __m256& x, __m256& y, VectorDecisionCounts& counts) {
  const Halves r = Widen(tr), i = Widen(ti);
  const Halves dx{_mm256_fmadd_pd(w.CosLo(), r.lo, _mm256_mul_pd(w.SinLo(), i.lo)),
                  _mm256_fmadd_pd(w.CosHi(), r.hi, _mm256_mul_pd(w.SinHi(), i.hi))};
  const Halves dy{_mm256_fmsub_pd(w.CosLo(), i.lo, _mm256_mul_pd(w.SinLo(), r.lo)),
                  _mm256_fmsub_pd(w.CosHi(), i.hi, _mm256_mul_pd(w.SinHi(), r.hi))};
  x = Narrow(dx);
  y = Narrow(dy);
  if constexpr (kTies == Ties::Rare) {
    if (Any(_mm256_or_si256(MidpointLanes(dx), MidpointLanes(dy)))) {
      SettleTies(tr, ti, r, i, w, dx, dy, x, y, counts);
    }
  }
  if constexpr (kCheckTiny) {
    if (Any(TinyLanes(dx))) {
      x = RotatedRealInExtended(tr, ti, w);
      ++counts.recomputedTinyValues;
    }
    if (Any(TinyLanes(dy))) {
      y = RotatedImagInExtended(tr, ti, w);
      ++counts.recomputedTinyValues;
    }
  }
}

// The four eighth-turn stores, (a + b)*c, (a - b)*c and -(a + b)*c in the
// extended engine's forms.
enum class EighthTurnForm { Sum, Difference, NegatedSum };

__m256 EighthTurnInExtended(__m256 a, __m256 b, EighthTurnForm form) {
  const Lanes x(a), y(b);
  alignas(32) Single out[8];
  for (int k = 0; k < 8; ++k) {
    switch (form) {
      case EighthTurnForm::Sum: out[k] = Single((Extended(x.v[k]) + y.v[k]) * kHalfRoot); break;
      case EighthTurnForm::Difference: out[k] = Single((Extended(x.v[k]) - y.v[k]) * kHalfRoot); break;
      case EighthTurnForm::NegatedSum: out[k] = Single(-(Extended(x.v[k]) + y.v[k]) * kHalfRoot); break;
    }
  }
  return _mm256_load_ps(out);
}

// One eighth-turn store in double: the sum (or difference), then the product
// by c (by -c for the negated sum: the negation is exact either way), then
// the certification of item 3.
template <bool kCheckTiny>
__m256 EighthTurnStore(__m256 a, __m256 b, Halves wa, Halves wb, EighthTurnForm form, VectorDecisionCounts& counts) {
  const bool difference = form == EighthTurnForm::Difference;
  const __m256d c = _mm256_set1_pd(form == EighthTurnForm::NegatedSum ? -double(kHalfRoot) : double(kHalfRoot));
  const Halves d{_mm256_mul_pd(difference ? _mm256_sub_pd(wa.lo, wb.lo) : _mm256_add_pd(wa.lo, wb.lo), c),
                 _mm256_mul_pd(difference ? _mm256_sub_pd(wa.hi, wb.hi) : _mm256_add_pd(wa.hi, wb.hi), c)};
  if (Any(NearMidpointLanes(d))) {
    ++counts.recomputedEighthTurns;
    return EighthTurnInExtended(a, b, form);
  }
  if constexpr (kCheckTiny) {
    if (Any(TinyLanes(d))) {
      ++counts.recomputedTinyValues;
      return EighthTurnInExtended(a, b, form);
    }
  }
  return Narrow(d);
}

// Whole-number operands. If the six t values of a butterfly are whole numbers
// of magnitude at most T, then with co and si normal singles of exponent at
// least e (zero entries give exact zero products) the exact V = co*a + si*b
// is a multiple of 2^(e - 23) of magnitude at most 2T. It is exact in double
// when 2T <= 2^(53 + e - 23), i.e. T <= 2^(29 + e): then D = V, a midpoint is
// always a true tie, and the vector rounding is right without a test.
//
// A decoded block gives whole numbers, and ties are frequent there (hundreds
// per block for short words). In the forward transform the first group of
// every stage after the first holds sums of the input only (each stage adds
// its elements there without a rotation): the X[i0], Y[i0] outputs of the
// first pass, then sums of four of those per stage. So the first pass
// witnesses its t values (for itself) and its X[i0], Y[i0] outputs (for the
// first groups after it): whether some value was not whole, and the largest
// magnitude. Whole numbers of magnitude M in the first group of stage k give t
// values of at most 4^(k-1) * M there, every sum exact in single far below
// 2^24.
struct WholeNumberWitness {
  __m256 fractional;  // lanes where some value was not whole (or was NaN)
  __m256 largest;     // largest magnitude per lane
};

struct FirstPassWitnesses {
  WholeNumberWitness rotated;  // the t values
  WholeNumberWitness carried;  // the X[i0] and Y[i0] outputs
};

// Rounding to a whole single raises no flag (no conversion to integer, which
// would call a huge value an invalid operation where the extended engine
// raises nothing).
void Witness(WholeNumberWitness& witness, __m256 value) {
  const __m256 whole = _mm256_round_ps(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 magnitude = _mm256_and_ps(value, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
  witness.fractional = _mm256_or_ps(witness.fractional, _mm256_cmp_ps(whole, value, _CMP_NEQ_UQ));
  witness.largest = _mm256_max_ps(witness.largest, magnitude);
}

// True when every witnessed value was a whole number of magnitude at most
// limit; largest is set to that magnitude.
bool WitnessedWholeNumbers(const WholeNumberWitness& witness, Single limit, Single& largest) {
  alignas(32) Single lanes[8];
  _mm256_store_ps(lanes, witness.largest);
  largest = 0.0f;
  for (const Single l : lanes) largest = l > largest ? l : largest;
  return _mm256_testz_ps(witness.fractional, witness.fractional) && largest <= limit;
}

/* ----------------------------- butterflies --------------------------- */

// The eight elements one butterfly joins, as vectors of eight lanes; each
// butterfly rewrites them with its outputs.
struct Quad {
  __m256 x0, x1, x2, x3, y0, y1, y2, y3;
};

struct PartialSums {
  __m256 u1, u2, u3, u4, w1, w2, w3, w4;
};

PartialSums FormPartialSums(const Quad& q) {
  return {_mm256_add_ps(q.x0, q.x2), _mm256_sub_ps(q.x0, q.x2), _mm256_add_ps(q.x1, q.x3), _mm256_sub_ps(q.x1, q.x3),
          _mm256_add_ps(q.y0, q.y2), _mm256_sub_ps(q.y0, q.y2), _mm256_add_ps(q.y1, q.y3), _mm256_sub_ps(q.y1, q.y3)};
}

// The six differences; the unit butterfly stores them as they are.
struct Differences {
  __m256 t1r, t1i, t2r, t2i, t3r, t3i;
};

Differences FormDifferences(const PartialSums& s) {
  return {_mm256_add_ps(s.u2, s.w4), _mm256_sub_ps(s.w2, s.u4), _mm256_sub_ps(s.u1, s.u3),
          _mm256_sub_ps(s.w1, s.w3), _mm256_sub_ps(s.u2, s.w4), _mm256_add_ps(s.w2, s.u4)};
}

void UnitButterfly(Quad& q) {
  const PartialSums s = FormPartialSums(q);
  const Differences t = FormDifferences(s);
  q.x0 = _mm256_add_ps(s.u1, s.u3);
  q.y0 = _mm256_add_ps(s.w1, s.w3);
  q.x1 = t.t1r, q.y1 = t.t1i, q.x2 = t.t2r, q.y2 = t.t2i, q.x3 = t.t3r, q.y3 = t.t3i;
}

// The eighth-turn outputs from the partial sums and differences.
template <bool kCheckTiny>
void EighthTurnOutputs(const PartialSums& s, const Differences& t, Quad& q, VectorDecisionCounts& counts) {
  const Halves r1 = Widen(t.t1r), i1 = Widen(t.t1i), r3 = Widen(t.t3r), i3 = Widen(t.t3i);
  q.x0 = _mm256_add_ps(s.u1, s.u3);
  q.y0 = _mm256_add_ps(s.w1, s.w3);
  q.x2 = t.t2i;                        // w1 - w3
  q.y2 = _mm256_sub_ps(s.u3, s.u1);    // not -(u1 - u3): the sign of a zero differs
  q.x1 = EighthTurnStore<kCheckTiny>(t.t1i, t.t1r, i1, r1, EighthTurnForm::Sum, counts);
  q.y1 = EighthTurnStore<kCheckTiny>(t.t1i, t.t1r, i1, r1, EighthTurnForm::Difference, counts);
  q.x3 = EighthTurnStore<kCheckTiny>(t.t3i, t.t3r, i3, r3, EighthTurnForm::Difference, counts);
  q.y3 = EighthTurnStore<kCheckTiny>(t.t3i, t.t3r, i3, r3, EighthTurnForm::NegatedSum, counts);
}

template <bool kCheckTiny>
void EighthTurnButterfly(Quad& q, VectorDecisionCounts& counts) {
  const PartialSums s = FormPartialSums(q);
  EighthTurnOutputs<kCheckTiny>(s, FormDifferences(s), q, counts);
}

// w points at the three rotations' twiddles of this group of lanes.
template <bool kCheckTiny>
void GeneralButterfly(Quad& q, const double* w, VectorDecisionCounts& counts) {
  const PartialSums s = FormPartialSums(q);
  const Differences t = FormDifferences(s);
  q.x0 = _mm256_add_ps(s.u1, s.u3);
  q.y0 = _mm256_add_ps(s.w1, s.w3);
  Rotate<kCheckTiny>(t.t1r, t.t1i, {w}, q.x1, q.y1, counts);
  Rotate<kCheckTiny>(t.t2r, t.t2i, {w + 16}, q.x2, q.y2, counts);
  Rotate<kCheckTiny>(t.t3r, t.t3i, {w + 32}, q.x3, q.y3, counts);
}

/* ---------------------------- the wide passes ------------------------ */

// Lane 0 of b into a.
__m256 TakeLaneZero(__m256 a, __m256 b) { return _mm256_blend_ps(a, b, 1); }

// One butterfly of a wide pass on eight neighbouring positions (see
// RunWidePass).
template <bool kReversedInput, Ties kTies>
void WideButterfly(const Single* inRe, const Single* inIm, Single* outRe, Single* outIm, int i0, int Q, int v,
                   int vectors, const double* w, FirstPassWitnesses& witnesses, VectorDecisionCounts& counts) {
  const int i1 = i0 + Q, i2 = i1 + Q, i3 = i2 + Q;
  Quad q{LoadInput<kReversedInput>(inRe, i0), LoadInput<kReversedInput>(inRe, i1),
         LoadInput<kReversedInput>(inRe, i2), LoadInput<kReversedInput>(inRe, i3),
         LoadInput<kReversedInput>(inIm, i0), LoadInput<kReversedInput>(inIm, i1),
         LoadInput<kReversedInput>(inIm, i2), LoadInput<kReversedInput>(inIm, i3)};
  const PartialSums s = FormPartialSums(q);
  const Differences t = FormDifferences(s);
  Quad out;
  out.x0 = _mm256_add_ps(s.u1, s.u3);
  out.y0 = _mm256_add_ps(s.w1, s.w3);
  if constexpr (kTies == Ties::Witnessed) {
    Witness(witnesses.rotated, t.t1r), Witness(witnesses.rotated, t.t1i), Witness(witnesses.rotated, t.t2r);
    Witness(witnesses.rotated, t.t2i), Witness(witnesses.rotated, t.t3r), Witness(witnesses.rotated, t.t3i);
    Witness(witnesses.carried, out.x0), Witness(witnesses.carried, out.y0);
  }
  Rotate<false, kTies>(t.t1r, t.t1i, {w}, out.x1, out.y1, counts);
  Rotate<false, kTies>(t.t2r, t.t2i, {w + 16}, out.x2, out.y2, counts);
  Rotate<false, kTies>(t.t3r, t.t3i, {w + 32}, out.x3, out.y3, counts);
  if (v == 0 || v == vectors / 2) {
    Quad special;
    if (v == 0) {
      special = {out.x0, t.t1r, t.t2r, t.t3r, out.y0, t.t1i, t.t2i, t.t3i};
    } else {
      EighthTurnOutputs<false>(s, t, special, counts);
    }
    out.x1 = TakeLaneZero(out.x1, special.x1), out.y1 = TakeLaneZero(out.y1, special.y1);
    out.x2 = TakeLaneZero(out.x2, special.x2), out.y2 = TakeLaneZero(out.y2, special.y2);
    out.x3 = TakeLaneZero(out.x3, special.x3), out.y3 = TakeLaneZero(out.y3, special.y3);
  }
  Store(outRe + i0, out.x0), Store(outRe + i1, out.x1), Store(outRe + i2, out.x2), Store(outRe + i3, out.x3);
  Store(outIm + i0, out.y0), Store(outIm + i1, out.y1), Store(outIm + i2, out.y2), Store(outIm + i3, out.y3);
}

// Stages 1 to 3 (Q = 1024, 256, 64): lanes are eight neighbouring group
// positions, so every load and store is eight contiguous elements and every
// lane runs the general butterfly with its own twiddles. Position 1 (the unit
// butterfly) is lane 0 of a group's first vector and position j8 = Q/2 + 1
// (the eighth turn) lane 0 of its middle vector; there those lanes run on
// twiddles 1 and 0 and are then replaced by the right butterfly's outputs.
// kReversedInput: read the input in reversed element order (the inverse's
// first step), which only this out-of-place first pass does.
// firstGroup: how the first group's rotations meet ties (see
// WholeNumberWitness); the other groups always test.
template <bool kReversedInput>
void RunWidePass(const Single* inRe, const Single* inIm, Single* outRe, Single* outIm, int Q, const double* twiddles,
                 Ties firstGroup, FirstPassWitnesses& witnesses, VectorDecisionCounts& counts) {
  const int L = 4 * Q;
  const int vectors = Q / 8;
  for (int group = 0; group < kN; group += L) {
    const double* w = twiddles;
    const Ties ties = group == 0 ? firstGroup : Ties::Rare;
    for (int v = 0; v < vectors; ++v, w += kDoublesPerTwiddleGroup) {
      const int i0 = group + 8 * v;
      switch (ties) {
        case Ties::Witnessed:
          WideButterfly<kReversedInput, Ties::Witnessed>(inRe, inIm, outRe, outIm, i0, Q, v, vectors, w, witnesses,
                                                         counts);
          break;
        case Ties::Exact:
          WideButterfly<kReversedInput, Ties::Exact>(inRe, inIm, outRe, outIm, i0, Q, v, vectors, w, witnesses,
                                                     counts);
          break;
        case Ties::Rare:
          WideButterfly<kReversedInput, Ties::Rare>(inRe, inIm, outRe, outIm, i0, Q, v, vectors, w, witnesses,
                                                    counts);
          break;
      }
    }
  }
}

/* ----------------------------- the last pass ------------------------- */

// rows[k] is row k of an 8x8 block; afterwards rows[k] is column k.
void Transpose8(__m256 rows[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]), t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
  const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]), t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
  const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]), t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
  const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]), t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  rows[0] = _mm256_permute2f128_ps(s0, s4, 0x20), rows[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  rows[2] = _mm256_permute2f128_ps(s2, s6, 0x20), rows[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  rows[4] = _mm256_permute2f128_ps(s0, s4, 0x31), rows[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  rows[6] = _mm256_permute2f128_ps(s2, s6, 0x31), rows[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// The 64 elements e of eight blocks of 64, lane = block.
struct BlockColumns {
  __m256 re[64], im[64];
};

enum class ButterflyKind { Unit, EighthTurn, General };

// The butterfly on elements a, a + Q, a + 2Q, a + 3Q of every lane, in place;
// w: the twiddles of a general butterfly.
template <ButterflyKind kKind, bool kCheckTiny>
void InColumns(BlockColumns& c, int a, int Q, const double* w, VectorDecisionCounts& counts) {
  Quad q{c.re[a], c.re[a + Q], c.re[a + 2 * Q], c.re[a + 3 * Q], c.im[a], c.im[a + Q], c.im[a + 2 * Q], c.im[a + 3 * Q]};
  if constexpr (kKind == ButterflyKind::Unit) UnitButterfly(q);
  if constexpr (kKind == ButterflyKind::EighthTurn) EighthTurnButterfly<kCheckTiny>(q, counts);
  if constexpr (kKind == ButterflyKind::General) GeneralButterfly<kCheckTiny>(q, w, counts);
  c.re[a] = q.x0, c.re[a + Q] = q.x1, c.re[a + 2 * Q] = q.x2, c.re[a + 3 * Q] = q.x3;
  c.im[a] = q.y0, c.im[a + Q] = q.y1, c.im[a + 2 * Q] = q.y2, c.im[a + 3 * Q] = q.y3;
}

// Stages 4 to 6 work inside blocks of 64 elements (L = 64, 16, 4), so each
// lane takes one block and every butterfly of a stage position is one vector
// butterfly with the same twiddles in every lane. Element p = 64*b + e has the
// base-4 digits d5 d4 d3 (of b) d2 d1 d0 (of e); the permutation sends it to
// 1024*d0 + 256*d1 + 64*d2 + 16*d3 + 4*d4 + d5. The eight blocks of one step
// share d3 and the upper bit h of d4, and lane = 4*(low bit of d4) + d5, so
// each element e of the eight blocks lands on eight neighbouring positions and
// is stored as one vector. Reads and writes are different arrays, so a step
// can be run again from the same input. kCheckTiny: recompute rotated values
// below the normal single range in extended (see item 4).
template <bool kCheckTiny>
void RunLastPassStep(const Single* inRe, const Single* inIm, Single* outRe, Single* outIm, const double* twiddles,
                     bool scale, int d3, int h, VectorDecisionCounts& counts) {
  BlockColumns c;
  for (int lane = 0; lane < 8; ++lane) {
    const int b = 16 * (lane & 3) + 4 * (2 * h + (lane >> 2)) + d3;
    for (int row = 0; row < 8; ++row) {
      c.re[8 * row + lane] = Load(inRe + 64 * b + 8 * row);
      c.im[8 * row + lane] = Load(inIm + 64 * b + 8 * row);
    }
  }
  for (int row = 0; row < 8; ++row) Transpose8(c.re + 8 * row), Transpose8(c.im + 8 * row);

  using enum ButterflyKind;
  // Stage 4: Q = 16; position 0 the unit butterfly, 8 the eighth turn.
  for (int j = 0; j < kStage4Positions; ++j) {
    if (j == 0) {
      InColumns<Unit, kCheckTiny>(c, j, 16, nullptr, counts);
    } else if (j == kStage4Positions / 2) {
      InColumns<EighthTurn, kCheckTiny>(c, j, 16, nullptr, counts);
    } else {
      InColumns<General, kCheckTiny>(c, j, 16, twiddles + j * kDoublesPerTwiddleGroup, counts);
    }
  }
  // Stage 5: Q = 4 in each quarter; positions 0 (unit), 1 and 3 (general), 2
  // (eighth turn).
  const double* w5 = twiddles + kStage4Positions * kDoublesPerTwiddleGroup;
  for (int quarter = 0; quarter < 64; quarter += 16) {
    InColumns<Unit, kCheckTiny>(c, quarter, 4, nullptr, counts);
    InColumns<General, kCheckTiny>(c, quarter + 1, 4, w5, counts);
    InColumns<EighthTurn, kCheckTiny>(c, quarter + 2, 4, nullptr, counts);
    InColumns<General, kCheckTiny>(c, quarter + 3, 4, w5 + kDoublesPerTwiddleGroup, counts);
  }

  // Stage 6: Q = 1, unit butterflies on elements e..e+3 (e = 16*d2 + 4*d1);
  // output slot r goes to 1024*r + 256*d1 + 64*d2 + 16*d3 + 8*h.
  const __m256 f = _mm256_set1_ps(0x1p-12f);  // 1/N, exact: the products are one rounding each
  for (int e = 0; e < 64; e += 4) {
    Quad q{c.re[e], c.re[e + 1], c.re[e + 2], c.re[e + 3], c.im[e], c.im[e + 1], c.im[e + 2], c.im[e + 3]};
    UnitButterfly(q);
    if (scale) {
      q.x0 = _mm256_mul_ps(q.x0, f), q.x1 = _mm256_mul_ps(q.x1, f);
      q.x2 = _mm256_mul_ps(q.x2, f), q.x3 = _mm256_mul_ps(q.x3, f);
      q.y0 = _mm256_mul_ps(q.y0, f), q.y1 = _mm256_mul_ps(q.y1, f);
      q.y2 = _mm256_mul_ps(q.y2, f), q.y3 = _mm256_mul_ps(q.y3, f);
    }
    const int o = 256 * ((e >> 2) & 3) + 64 * (e >> 4) + 16 * d3 + 8 * h;
    Store(outRe + o, q.x0), Store(outRe + o + 1024, q.x1);
    Store(outRe + o + 2048, q.x2), Store(outRe + o + 3072, q.x3);
    Store(outIm + o, q.y0), Store(outIm + o + 1024, q.y1);
    Store(outIm + o + 2048, q.y2), Store(outIm + o + 3072, q.y3);
  }
}

// Each step runs without the tiny-value tests and with the underflow flag
// clear; a step that raises the flag is run again with them (its input is
// still there). The flag is left clear.
void RunLastPass(const Single* inRe, const Single* inIm, Single* outRe, Single* outIm, const double* twiddles,
                 bool scale, VectorDecisionCounts& counts) {
  _mm_setcsr(_mm_getcsr() & ~kUnderflowFlag);
  for (int d3 = 0; d3 < 4; ++d3) {
    for (int h = 0; h < 2; ++h) {
      RunLastPassStep<false>(inRe, inIm, outRe, outIm, twiddles, scale, d3, h, counts);
      if (_mm_getcsr() & kUnderflowFlag) [[unlikely]] {
        _mm_setcsr(_mm_getcsr() & ~kUnderflowFlag);
        ++counts.repeatedLastPassSteps;
        RunLastPassStep<true>(inRe, inIm, outRe, outIm, twiddles, scale, d3, h, counts);
        _mm_setcsr(_mm_getcsr() & ~kUnderflowFlag);
      }
    }
  }
}

/* ----------------------------- the directions ------------------------ */

const double* WidePassTwiddles(const VectorEngine& engine, int pass) {
  int groups = 0;
  for (int k = 0; k < pass; ++k) groups += kWidePassPositions[k] / 8;
  return engine.twiddles.data() + groups * kDoublesPerTwiddleGroup;
}

const double* LastPassTwiddles(const VectorEngine& engine) { return WidePassTwiddles(engine, kWidePasses); }

// Both directions: the first pass from the arrays into the scratch arrays
// (reversed for the inverse), two more in place there, the underflow
// check, and the last pass back into the arrays. False when the extended
// engine must do the transform instead; the arrays are then untouched.
bool RunVectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, bool inverse) {
  const unsigned modes = _mm_getcsr();
  if (modes & kForeignModes) return false;
  _mm_setcsr(modes & ~kUnderflowFlag);
  Single* re = engine.scratch.real.data();
  Single* im = engine.scratch.imag.data();
  const WholeNumberWitness none{_mm256_setzero_ps(), _mm256_setzero_ps()};
  FirstPassWitnesses witnesses{none, none};
  // Whether the first group of the second stage is known to hold whole
  // numbers, and their largest magnitude.
  bool carriedWhole = false;
  Single carried = 0.0f;
  if (inverse) {
    RunWidePass<true>(spectrum.real.data(), spectrum.imag.data(), re, im, kWidePassPositions[0],
                      WidePassTwiddles(engine, 0), Ties::Rare, witnesses, engine.counts);
  } else {
    RunWidePass<false>(spectrum.real.data(), spectrum.imag.data(), re, im, kWidePassPositions[0],
                       WidePassTwiddles(engine, 0), Ties::Witnessed, witnesses, engine.counts);
    Single rotated = 0.0f;
    if (WitnessedWholeNumbers(witnesses.rotated, engine.wholeNumberLimits[0], rotated)) {
      ++engine.counts.wholeNumberFirstPasses;
      carriedWhole = WitnessedWholeNumbers(witnesses.carried, 0x1p24f, carried);
    } else {
      // Not such whole numbers after all: the first pass again, testing every
      // midpoint (it reads the arrays, which it has not written).
      ++engine.counts.repeatedFirstPasses;
      RunWidePass<false>(spectrum.real.data(), spectrum.imag.data(), re, im, kWidePassPositions[0],
                         WidePassTwiddles(engine, 0), Ties::Rare, witnesses, engine.counts);
    }
  }
  // Bound of the t values in the next stage's first group; powers of 4 times
  // a whole single below 2^24 are exact in double.
  double firstGroupBound = carried;
  for (int pass = 1; pass < kWidePasses; ++pass) {
    firstGroupBound *= 4;
    const bool exact = carriedWhole && firstGroupBound <= engine.wholeNumberLimits[static_cast<std::size_t>(pass)];
    RunWidePass<false>(re, im, re, im, kWidePassPositions[pass], WidePassTwiddles(engine, pass),
                       exact ? Ties::Exact : Ties::Rare, witnesses, engine.counts);
  }
  const bool underflow = (_mm_getcsr() & kUnderflowFlag) != 0;
  if (!underflow) {
    RunLastPass(re, im, spectrum.real.data(), spectrum.imag.data(), LastPassTwiddles(engine), inverse,
                engine.counts);
  }
  // The flag as the caller had it; an underflow here was dealt with.
  _mm_setcsr((_mm_getcsr() & ~kUnderflowFlag) | (modes & kUnderflowFlag));
  return !underflow;
}

}  // namespace

void VectorForwardTransform(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (RunVectorPasses(engine, spectrum, false)) return;
  ++engine.counts.redoneTransforms;
  ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

void VectorInverseTransform(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (RunVectorPasses(engine, spectrum, true)) return;
  ++engine.counts.redoneTransforms;
  InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

/* -------------------------------- set-up ----------------------------- */

bool ProcessorHasVectorUnit() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

namespace {

// One rotation's cosines and sines for lanes 0..7 at 0-based table indices.
void LayRotation(double* out, const TwiddleTables& tables, const int index[8]) {
  for (int lane = 0; lane < 8; ++lane) {
    out[lane] = tables.cosine[static_cast<std::size_t>(index[lane])];
    out[8 + lane] = tables.sine[static_cast<std::size_t>(index[lane])];
  }
}

}  // namespace

void PrepareVectorEngine(VectorEngine& engine, const TwiddleTables& tables) {
  // Per wide pass, the smallest exponent among the non-zero twiddles of its
  // general butterflies, and the limit on whole-number t values it gives (see
  // WholeNumberWitness).
  int ie = 1;
  for (int pass = 0; pass < kWidePasses; ++pass) {
    const int Q = kWidePassPositions[pass];
    int smallestExponent = 0;
    for (int j = 1; j < Q; ++j) {
      if (j == Q / 2) continue;
      for (int m = 1; m <= 3; ++m) {
        const auto index = static_cast<std::size_t>(m * j * ie);
        for (const Single entry : {tables.cosine[index], tables.sine[index]}) {
          if (entry != 0.0f) smallestExponent = std::min(smallestExponent, std::ilogb(entry));
        }
      }
    }
    engine.wholeNumberLimits[static_cast<std::size_t>(pass)] =
        Single(std::clamp(std::ldexp(1.0, 29 + smallestExponent), 0.0, 0x1p24));
    ie *= 4;
  }

  double* out = engine.twiddles.data();
  // Wide pass k (stage k): position j (0-based) reads entries j*ie, 2*j*ie,
  // 3*j*ie, ie = N / L = 4^(k-1). Positions 0 and Q/2 are not general
  // butterflies; their lanes get cosine 1 and sine 0 (entry 0), so their
  // placeholder results are exact singles and never look like midpoints.
  ie = 1;
  for (const int Q : kWidePassPositions) {
    for (int v = 0; v < Q / 8; ++v) {
      for (int m = 1; m <= 3; ++m) {
        int index[8];
        for (int lane = 0; lane < 8; ++lane) {
          const int j = 8 * v + lane;
          index[lane] = (j == 0 || j == Q / 2) ? 0 : m * j * ie;
        }
        LayRotation(out, tables, index);
        out += 16;
      }
    }
    ie *= 4;
  }
  // Stage 4 (ie = 64) in the last pass: one group per position, the same in
  // every lane (positions 0 and 8 are placeholders, never read).
  for (int j = 0; j < kStage4Positions; ++j) {
    for (int m = 1; m <= 3; ++m) {
      int index[8];
      for (int& i : index) i = (j == 0 || j == kStage4Positions / 2) ? 0 : m * j * 64;
      LayRotation(out, tables, index);
      out += 16;
    }
  }
  // Stage 5 (ie = 256): the general butterflies at positions 2 and 4 (0-based
  // 1 and 3), the same in every lane.
  for (const int j : {1, 3}) {
    for (int m = 1; m <= 3; ++m) {
      int index[8];
      for (int& i : index) i = m * j * 256;
      LayRotation(out, tables, index);
      out += 16;
    }
  }
}
