// A second, deliberately naive implementation of the parts of the block
// arithmetic that can be written otherwise than the program writes them, and
// bit-for-bit comparisons of the program's functions against it: the inverse
// transform with every counter and index held as a single and rounded to an
// index (the program counts with integers), and the sample codec with
// divisions and multiplications (the program shifts and masks).
// The forward stages, the shift and the integer-counter permutation have no
// second form here: written again they would copy the program line for line
// and agree by construction. The forward transform is checked against a naive
// long double DFT in radix4_transform_test.cpp, the twiddle fill against a
// double evaluation in twiddle_tables_test.cpp, and here the output of the
// blocks that separate an extended from a double evaluation is pinned.
// Divisions: the reference; comparison helpers; the tests.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codec/sample_word_codec.h"
#include "runtime/numeric_types.h"
#include "spectral/radix4_transform.h"
#include "spectral/spectrum_arrays.h"
#include "spectral/spectrum_shift.h"
#include "spectral/twiddle_tables.h"
#include "tests/support/crafted_blocks.h"
#include "tests/support/test_helpers.h"

namespace {

// ---------------------------------------------------------------- the reference

constexpr Int16 kN = 4096;
constexpr Int16 kM = 6;

// Every floating-point operand enters an expression widened to Extended; the
// only rounding to Single is the explicit one at each store.
Extended X(Single value) { return static_cast<Extended>(value); }

// Nearest whole number, an exact half going to the even neighbour.
// The values are far inside the 64-bit range, where truncation is exact.
long long RoundHalfEven(Extended value) {
  long long result = static_cast<long long>(value);  // toward zero
  if (Extended(result) > value) --result;             // the floor
  const Extended fraction = value - Extended(result);
  if (fraction > 0.5L || (fraction == 0.5L && (result % 2 != 0))) ++result;
  return result;
}

// Floating-point counters become array indices by rounding.
int Index(Single counter) { return static_cast<int>(RoundHalfEven(X(counter))); }

// 1-based access to the 0-based storage.
Single& At(SpectrumArray& array, int index) { return array[static_cast<std::size_t>(index - 1)]; }

// The square root of one half as a single, used for the eighth-turn rotation.
const Single kHalfRoot = Single(0.70710677);

// The eight partial sums every butterfly kind starts from, read before any
// element is written.
struct PartialSums {
  Single u1, u2, u3, u4, w1, w2, w3, w4;
};

PartialSums ReadPartialSums(SpectrumArray& x, SpectrumArray& y, int i0, int i1, int i2, int i3) {
  PartialSums s{};
  s.u1 = Single(X(At(x, i0)) + X(At(x, i2)));
  s.u2 = Single(X(At(x, i0)) - X(At(x, i2)));
  s.w1 = Single(X(At(y, i0)) + X(At(y, i2)));
  s.w2 = Single(X(At(y, i0)) - X(At(y, i2)));
  s.u3 = Single(X(At(x, i1)) + X(At(x, i3)));
  s.u4 = Single(X(At(x, i1)) - X(At(x, i3)));
  s.w3 = Single(X(At(y, i1)) + X(At(y, i3)));
  s.w4 = Single(X(At(y, i1)) - X(At(y, i3)));
  return s;
}

void UnitButterfly(SpectrumArray& x, SpectrumArray& y, int i0, int i1, int i2, int i3) {
  const PartialSums s = ReadPartialSums(x, y, i0, i1, i2, i3);
  At(x, i0) = Single(X(s.u1) + X(s.u3));
  At(x, i2) = Single(X(s.u1) - X(s.u3));
  At(x, i1) = Single(X(s.u2) + X(s.w4));
  At(x, i3) = Single(X(s.u2) - X(s.w4));
  At(y, i0) = Single(X(s.w1) + X(s.w3));
  At(y, i2) = Single(X(s.w1) - X(s.w3));
  At(y, i1) = Single(X(s.w2) - X(s.u4));
  At(y, i3) = Single(X(s.w2) + X(s.u4));
}

void EighthTurnButterfly(SpectrumArray& x, SpectrumArray& y, int i0, int i1, int i2, int i3) {
  const PartialSums s = ReadPartialSums(x, y, i0, i1, i2, i3);
  At(x, i0) = Single(X(s.u1) + X(s.u3));
  At(y, i0) = Single(X(s.w1) + X(s.w3));
  At(x, i2) = Single(X(s.w1) - X(s.w3));
  At(y, i2) = Single(X(s.u3) - X(s.u1));
  const Single t3r = Single(X(s.u2) - X(s.w4));
  const Single t1r = Single(X(s.u2) + X(s.w4));
  const Single t3i = Single(X(s.w2) + X(s.u4));
  const Single t1i = Single(X(s.w2) - X(s.u4));
  const Single c = kHalfRoot;
  At(x, i1) = Single((X(t1i) + X(t1r)) * X(c));
  At(y, i1) = Single((X(t1i) - X(t1r)) * X(c));
  At(x, i3) = Single((X(t3i) - X(t3r)) * X(c));
  At(y, i3) = Single(-(X(t3i) + X(t3r)) * X(c));
}

struct Twiddles {
  Single co1, co2, co3, si1, si2, si3;
};

void GeneralButterfly(SpectrumArray& x, SpectrumArray& y, int i0, int i1, int i2, int i3, const Twiddles& t) {
  const PartialSums s = ReadPartialSums(x, y, i0, i1, i2, i3);
  At(x, i0) = Single(X(s.u1) + X(s.u3));
  At(y, i0) = Single(X(s.w1) + X(s.w3));
  const Single t2r = Single(X(s.u1) - X(s.u3));
  const Single t3r = Single(X(s.u2) - X(s.w4));
  const Single t1r = Single(X(s.u2) + X(s.w4));
  const Single t2i = Single(X(s.w1) - X(s.w3));
  const Single t3i = Single(X(s.w2) + X(s.u4));
  const Single t1i = Single(X(s.w2) - X(s.u4));
  At(x, i1) = Single(X(t.co1) * X(t1r) + X(t.si1) * X(t1i));
  At(y, i1) = Single(X(t.co1) * X(t1i) - X(t.si1) * X(t1r));
  At(x, i2) = Single(X(t.co2) * X(t2r) + X(t.si2) * X(t2i));
  At(y, i2) = Single(X(t.co2) * X(t2i) - X(t.si2) * X(t2r));
  At(x, i3) = Single(X(t.co3) * X(t3r) + X(t.si3) * X(t3i));
  At(y, i3) = Single(X(t.co3) * X(t3i) - X(t.si3) * X(t3r));
}

void SwapElements(SpectrumArray& x, SpectrumArray& y, int a, int b) {
  std::swap(At(x, a), At(x, b));
  std::swap(At(y, a), At(y, b));
}

// The element order reversed, with a single counter and the limit n / 2 held
// as a single.
void RefReverse(SpectrumArray& x, SpectrumArray& y, Int16 n) {
  const Single limit = Single(static_cast<Extended>(n) / 2.0L);
  for (Single d = 1.0f; !(d > limit); d = Single(X(d) + 1.0L)) {
    const Single partner = Single(static_cast<Extended>(n) - X(d) + 1.0L);
    SwapElements(x, y, Index(d), Index(partner));
  }
}

// The stage loop again, every counter and index held as a single.
void RefStagesFloatCounters(SpectrumArray& x, SpectrumArray& y, Int16 n, Int16 m, const SpectrumArray& cosine,
                            const SpectrumArray& sine) {
  const Single nLimit = Single(n);
  const Single mLimit = Single(m);
  // The four elements of one butterfly, Q apart, formed as singles.
  auto partners = [](Single i0, Single Q, int out[4]) {
    const Single i1 = Single(X(i0) + X(Q));
    const Single i2 = Single(X(i1) + X(Q));
    const Single i3 = Single(X(i2) + X(Q));
    out[0] = Index(i0);
    out[1] = Index(i1);
    out[2] = Index(i2);
    out[3] = Index(i3);
  };
  int p[4];
  Single Q = Single(n);
  for (Single k = 1.0f; !(k > mLimit); k = Single(X(k) + 1.0L)) {
    const Single L = Q;
    Q = Single(X(L) / 4.0L);
    const Single j8 = Single(X(Q) / 2.0L + 1.0L);
    for (Single i0 = 1.0f; !(i0 > nLimit); i0 = Single(X(i0) + X(L))) {
      partners(i0, Q, p);
      UnitButterfly(x, y, p[0], p[1], p[2], p[3]);
    }
    if (X(k) == static_cast<Extended>(m)) break;
    const Single ie = Single(static_cast<Extended>(n) / X(L));
    Single ia = 1.0f;
    for (Single j = 2.0f; !(j > Q); j = Single(X(j) + 1.0L)) {
      ia = Single(X(ia) + X(ie));
      if (X(j) == X(j8)) {
        for (Single i0 = j; !(i0 > nLimit); i0 = Single(X(i0) + X(L))) {
          partners(i0, Q, p);
          EighthTurnButterfly(x, y, p[0], p[1], p[2], p[3]);
        }
      } else {
        const Single ia2 = Single((X(ia) - 1.0L) + X(ia));
        const Single ia3 = Single((X(ia) - 1.0L) + X(ia2));
        const Twiddles t{cosine[Index(ia) - 1], cosine[Index(ia2) - 1], cosine[Index(ia3) - 1],
                         sine[Index(ia) - 1],   sine[Index(ia2) - 1],   sine[Index(ia3) - 1]};
        for (Single i0 = j; !(i0 > nLimit); i0 = Single(X(i0) + X(L))) {
          partners(i0, Q, p);
          GeneralButterfly(x, y, p[0], p[1], p[2], p[3], t);
        }
      }
    }
  }
}

// The base-4 reversal counter with singles; the limit n - 1 is an integer
// expression converted to a single.
void RefPermuteFloatCounters(SpectrumArray& x, SpectrumArray& y, Int16 n) {
  Single j = 1.0f;
  const Single limit = Single(static_cast<Int16>(n - 1));
  for (Single i = 1.0f; !(i > limit); i = Single(X(i) + 1.0L)) {
    if (X(i) < X(j)) SwapElements(x, y, Index(i), Index(j));
    Single g = Single(static_cast<Extended>(n) / 4.0L);
    while (3.0L * X(g) < X(j)) {
      j = Single(X(j) - 3.0L * X(g));
      g = Single(X(g) / 4.0L);
    }
    j = Single(X(j) + X(g));
  }
}

void RefInverseTransform(SpectrumArray& x, SpectrumArray& y, Int16 n, Int16 m, const SpectrumArray& cosine,
                         const SpectrumArray& sine) {
  RefReverse(x, y, n);
  RefStagesFloatCounters(x, y, n, m, cosine, sine);
  RefPermuteFloatCounters(x, y, n);
  const Single f = Single(1.0L / static_cast<Extended>(n));
  const Single limit = Single(n);
  for (Single i = 1.0f; !(i > limit); i = Single(X(i) + 1.0L)) {
    At(x, Index(i)) = Single(X(At(x, Index(i))) * X(f));
    At(y, Index(i)) = Single(X(At(y, Index(i))) * X(f));
  }
}

int BlockBytes(int wordBits) { return 4096 * wordBits / 8; }

void RefDecodeBlock(int wordBits, const std::vector<std::uint8_t>& buffer, SpectrumBuffers& spectrum) {
  const std::int32_t h = 1 << (wordBits - 1);
  for (int j = 1; j <= 4096; ++j) {
    std::int32_t w = 0;
    switch (wordBits) {
      case 16: w = buffer[2 * (j - 1)] + 256 * buffer[2 * (j - 1) + 1]; break;
      case 8: w = buffer[j - 1]; break;
      case 4: {
        const std::uint8_t byte = buffer[(j - 1) / 2];
        w = (j % 2 == 1) ? byte / 16 : byte & 15;
        break;
      }
      case 2: {
        const std::uint8_t byte = buffer[(j - 1) / 4];
        const int divisors[4] = {64, 16, 4, 1};
        w = (byte / divisors[(j - 1) % 4]) & 3;
        break;
      }
    }
    At(spectrum.real, j) = Single(w - h);
    At(spectrum.imag, j) = 0.0f;
  }
}

void RefEncodeBlock(int wordBits, const SpectrumBuffers& spectrum, std::vector<std::uint8_t>& buffer) {
  const Extended h = static_cast<Extended>(1 << (wordBits - 1));
  const std::int32_t mask = (1 << wordBits) - 1;
  std::vector<std::int32_t> field(4097);
  for (int j = 1; j <= 4096; ++j) {
    const std::int32_t v = static_cast<std::int32_t>(RoundHalfEven(X(spectrum.real[j - 1]) + h));
    field[j] = v & mask;
  }
  switch (wordBits) {
    case 16:
      for (int j = 1; j <= 4096; ++j) {
        buffer[2 * (j - 1)] = static_cast<std::uint8_t>(field[j] & 255);
        buffer[2 * (j - 1) + 1] = static_cast<std::uint8_t>(field[j] / 256);
      }
      break;
    case 8:
      for (int j = 1; j <= 4096; ++j) buffer[j - 1] = static_cast<std::uint8_t>(field[j]);
      break;
    case 4:
      for (int k = 0; k < BlockBytes(4); ++k)
        buffer[k] = static_cast<std::uint8_t>(16 * field[2 * k + 1] + field[2 * k + 2]);
      break;
    case 2:
      for (int k = 0; k < BlockBytes(2); ++k)
        buffer[k] = static_cast<std::uint8_t>(64 * field[4 * k + 1] + 16 * field[4 * k + 2] +
                                              4 * field[4 * k + 3] + field[4 * k + 4]);
      break;
  }
}

// ---------------------------------------------------------------- comparison helpers

std::uint32_t Bits(Single v) { return std::bit_cast<std::uint32_t>(v); }

std::string Hex(std::uint32_t v) {
  std::ostringstream out;
  out << std::hex << std::setw(8) << std::setfill('0') << v;
  return out.str();
}

// True when both arrays agree in every bit; otherwise reports the first
// differing element (1-based) and gives up on the rest of the case.
bool SameBits(const std::string& label, const char* what, const SpectrumArray& project,
              const SpectrumArray& reference) {
  for (int i = 1; i <= 4096; ++i) {
    if (Bits(project[i - 1]) != Bits(reference[i - 1])) {
      ADD_FAILURE() << label << ": " << what << "[" << i << "] project " << Hex(Bits(project[i - 1])) << " ("
                    << std::setprecision(9) << project[i - 1] << "), reference " << Hex(Bits(reference[i - 1]))
                    << " (" << reference[i - 1] << ")";
      return false;
    }
  }
  return true;
}

bool SameSpectrum(const std::string& label, const SpectrumBuffers& project, const SpectrumBuffers& reference) {
  return SameBits(label, "real", project.real, reference.real) &&
         SameBits(label, "imag", project.imag, reference.imag);
}

bool SameBytes(const std::string& label, const std::vector<std::uint8_t>& project,
               const std::vector<std::uint8_t>& reference) {
  for (std::size_t i = 0; i < project.size(); ++i) {
    if (project[i] != reference[i]) {
      ADD_FAILURE() << label << ": byte " << i << " project " << int(project[i]) << ", reference "
                    << int(reference[i]);
      return false;
    }
  }
  return true;
}

// The program's tables: their fill is checked on its own, entry by entry.
TwiddleTables FilledTables() {
  TwiddleTables t;
  FillTwiddleTables(kN, t.cosine, t.sine);
  return t;
}

// A labelled input block: the label names the kind and seed, which rebuild it.
struct Case {
  std::string label;
  SpectrumBuffers block;
};

std::vector<Case> RandomSpectra() {
  std::vector<Case> cases;
  for (unsigned seed = 101; seed <= 112; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    // Exponent ranges: forward-transform magnitudes, mixed magnitudes, and
    // values small enough that the final scaling lands in subnormals.
    const std::pair<int, int> exponents[] = {{27, 27}, {-20, 27}, {-135, -115}};
    const auto range = exponents[seed % 3];
    std::uniform_int_distribution<int> exponent(range.first, range.second);
    Case c{"random spectrum, exponents " + std::to_string(range.first) + ".." + std::to_string(range.second) +
               ", seed " + std::to_string(seed),
           {}};
    for (auto& v : c.block.real) v = Single(std::ldexp(mantissa(rng), exponent(rng)));
    for (auto& v : c.block.imag) v = Single(std::ldexp(mantissa(rng), exponent(rng)));
    cases.push_back(c);
  }
  return cases;
}

// Random data cannot tell an Extended evaluation of the rotations from a
// double one: the two round differently only when the exact result lies within
// about 2^-53 of a point halfway between two singles. The crafted blocks put
// such a result into the first stage, two in general butterflies and one in
// the eighth turn.
std::vector<Case> PrecisionSensitiveBlocks(const TwiddleTables& t) {
  std::vector<Case> cases;
  for (const CraftedBlock& c : RoundedMidpointRotationBlocks(t, 2)) cases.push_back({c.label, c.block});
  if (const auto eighthTurn = NearMidpointEighthTurnBlock()) cases.push_back({eighthTurn->label, eighthTurn->block});
  return cases;
}

std::vector<std::uint8_t> RandomBytes(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
  return bytes;
}

// Base-4 digit reversal of a value of m digits.
int ReverseDigits(int value, int m) {
  int reversed = 0;
  for (int d = 0; d < m; ++d) {
    reversed = reversed * 4 + value % 4;
    value /= 4;
  }
  return reversed;
}

// ---------------------------------------------------------------- the tests

// The reference on its own against orders and values it must have, so that a
// disagreement further down points at the program, not at this file.
TEST(LiteralReference, ReferenceReproducesKnownOrdersAndValues) {
  const TwiddleTables t = FilledTables();
  EXPECT_EQ(Bits(kHalfRoot), 0x3F3504F3u);
  EXPECT_EQ(Bits(kHalfRoot), Bits(t.cosine[512])) << "the eighth-turn constant is the table's cosine at N/8 + 1";

  // The float-counter permutation gives the base-4 digit reversal; the
  // reversal maps element i to N + 1 - i.
  SpectrumArray x{}, y{}, x2{}, y2{};
  for (int i = 1; i <= kN; ++i) x[i - 1] = x2[i - 1] = Single(i);
  RefPermuteFloatCounters(x, y, kN);
  RefReverse(x2, y2, kN);
  for (int p = 1; p <= kN; ++p) {
    ASSERT_EQ(x[p - 1], Single(ReverseDigits(p - 1, kM) + 1)) << "float counters, position " << p;
    ASSERT_EQ(x2[p - 1], Single(kN + 1 - p)) << "reversal, position " << p;
  }

  // The inverse of N at element N, the mean term, is 1.0 everywhere.
  SpectrumBuffers mean;
  mean.real[kN - 1] = 4096.0f;
  RefInverseTransform(mean.real, mean.imag, kN, kM, t.cosine, t.sine);
  for (int n = 1; n <= kN; ++n) ASSERT_TRUE(mean.real[n - 1] == 1.0f && mean.imag[n - 1] == 0.0f) << n;
}

// The forward transform on the blocks whose first-stage rotation rounds
// differently when evaluated in double: the output bits are pinned (FNV-1a of
// real, then imag). They were recorded from the program and confirmed equal,
// bit for bit, to a forward transform written out step by step with extended
// evaluation and a rounding at every store. A change here means a rotation is
// no longer evaluated in extended and rounded once.
TEST(LiteralReference, ForwardOutputOfPrecisionSensitiveBlocksIsPinned) {
  const TwiddleTables t = FilledTables();
  const std::vector<Case> cases = PrecisionSensitiveBlocks(t);
  const std::uint64_t expectedHashes[] = {
      0x7ad46393f6944c5dull,  // general butterfly, group position 4
      0xc40747eabd23e985ull,  // general butterfly, group position 11
      0x3d8bf78a6dcc5325ull,  // eighth-turn butterfly
  };
  ASSERT_EQ(cases.size(), std::size(expectedHashes)) << "no block found that separates Extended from double";
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SpectrumBuffers project = cases[k].block;
    ForwardTransform(project.real, project.imag, kN, kM, t.cosine, t.sine);
    const std::uint64_t hash = Fnv1aOfBits(project.imag, Fnv1aOfBits(project.real));
    EXPECT_EQ(hash, expectedHashes[k]) << std::hex << "0x" << hash << " for " << cases[k].label;
  }
}

// The blocks whose rotation lies 2^-70 or 2^-100 of itself from a midpoint,
// one per stage with general butterflies: with a 64-bit significand the sum
// lands on the midpoint and ties to even, in a wider format it rounds toward
// the odd single. The forward output of the program and of the step-by-step
// reference is pinned (FNV-1a of real, then imag), recorded on the x87 unit:
// a build whose evaluation type is wider than the x87 format fails here
// (every one of them), where the other pinned blocks cannot tell.
TEST(LiteralReference, ForwardOutputOfDeeplyNudgedRotationsIsPinned) {
  const TwiddleTables t = FilledTables();
  struct Pinned {
    int stage, nudgeBits;
    std::uint64_t hash;
  };
  const Pinned pinned[] = {
      {1, 70, 0xf9385ee207a10bb5ull},  {2, 70, 0x2106cef784c1b7b5ull},  {3, 70, 0x7e648230b95322e5ull},
      {4, 70, 0xd4ddbb966d70d395ull},  {5, 70, 0xb32c3f811f1b1e35ull},  {1, 100, 0x19c58c34c7138a0dull},
      {3, 100, 0x54bf68019178a465ull}, {5, 100, 0xb27304f0573252a5ull},
  };
  for (const Pinned& p : pinned) {
    const auto crafted = DeepNudgeRotationBlock(t, p.stage, p.nudgeBits);
    ASSERT_TRUE(crafted.has_value()) << "no deeply nudged block in stage " << p.stage;
    SpectrumBuffers project = crafted->block;
    SpectrumBuffers reference = crafted->block;
    ForwardTransform(project.real, project.imag, kN, kM, t.cosine, t.sine);
    RefStagesFloatCounters(reference.real, reference.imag, kN, kM, t.cosine, t.sine);
    RefPermuteFloatCounters(reference.real, reference.imag, kN);
    SameSpectrum("forward, " + crafted->label, project, reference);
    const std::uint64_t hash = Fnv1aOfBits(project.imag, Fnv1aOfBits(project.real));
    EXPECT_EQ(hash, p.hash) << std::hex << "0x" << hash << " for " << crafted->label;
  }
}

// One table of spectra, each given to both inverse transforms: random spectra
// of three magnitude ranges (down to results in the subnormal range), and the
// precision-sensitive blocks at their mirrored place, where the inverse's
// first-stage butterfly sees the same lone element the forward's does.
TEST(LiteralReference, InverseMatchesOnRandomAndPrecisionSensitiveSpectra) {
  const TwiddleTables t = FilledTables();
  std::vector<Case> cases = RandomSpectra();
  for (Case c : PrecisionSensitiveBlocks(t)) {
    RefReverse(c.block.real, c.block.imag, kN);
    c.label += ", mirrored";
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SpectrumBuffers project = c.block;
    SpectrumBuffers reference = c.block;
    InverseTransform(project.real, project.imag, kN, kM, t.cosine, t.sine);
    RefInverseTransform(reference.real, reference.imag, kN, kM, t.cosine, t.sine);
    SameSpectrum("inverse, " + c.label, project, reference);
  }
}

TEST(LiteralReference, CodecMatchesOnRandomBytesAndRoundingEdges) {
  for (int wordBits : {2, 4, 8, 16}) {
    const std::string label = "word length " + std::to_string(wordBits);
    const auto bytes = RandomBytes(BlockBytes(wordBits), 300u + static_cast<unsigned>(wordBits));
    SpectrumBuffers project, reference;
    project.imag.fill(5.0f);  // decoding must clear whatever imag held
    DecodeBlock(static_cast<Int16>(wordBits), bytes, project);
    RefDecodeBlock(wordBits, bytes, reference);
    if (!SameSpectrum("decode, " + label, project, reference)) continue;

    // Halves, values just off a half, and values beyond the word's range that
    // must wrap rather than clip.
    std::mt19937 rng(400u + static_cast<unsigned>(wordBits));
    std::uniform_int_distribution<int> near(-300, 300);
    std::uniform_int_distribution<int> wide(-70000, 70000);
    const Single offsets[] = {0.5f, -0.5f, 0.49999997f, 0.50000006f, 0.0f, 0.25f};
    SpectrumBuffers values;
    for (int j = 0; j < kN; ++j) {
      const int base = (j % 12 < 6) ? near(rng) : wide(rng);
      values.real[j] = Single(X(Single(base)) + X(offsets[j % 6]));
    }
    std::vector<std::uint8_t> projectBytes(bytes.size()), referenceBytes(bytes.size());
    EncodeBlock(static_cast<Int16>(wordBits), values, projectBytes);
    RefEncodeBlock(wordBits, values, referenceBytes);
    SameBytes("encode, " + label, projectBytes, referenceBytes);
  }
}

// Realistic blocks through the whole chain: decode and encode are compared
// with the reference codec, and the inverse with the reference inverse, on
// the spectra the program's forward transform and shift make of random bytes.
// One test per word length, each from the byte seeds it always had: the
// chains run through the software extended type off x86-64, slowly under an
// emulator.
class LiteralReferenceChain : public ::testing::TestWithParam<int> {};

TEST_P(LiteralReferenceChain, WholeChainMatches) {
  const TwiddleTables t = FilledTables();
  const int shifts[] = {-2047, -2046, -1000, -1, 0, 1, 2, 77, 1000, 2046, 2047};
  const int wordBits = GetParam();
  const int wordIndex = std::countr_zero(static_cast<unsigned>(wordBits)) - 1;  // 2, 4, 8, 16: 0 to 3
  unsigned seed = 500u + static_cast<unsigned>(wordIndex * std::size(shifts));
  for (int s : shifts) {
    const std::string label = "chain, word length " + std::to_string(wordBits) + ", shift " +
                              std::to_string(s) + ", byte seed " + std::to_string(seed);
    const auto input = RandomBytes(BlockBytes(wordBits), seed++);
    SpectrumBuffers project, reference;
    DecodeBlock(static_cast<Int16>(wordBits), input, project);
    RefDecodeBlock(wordBits, input, reference);
    if (!SameSpectrum("decode, " + label, project, reference)) continue;

    ForwardTransform(project.real, project.imag, kN, kM, t.cosine, t.sine);
    ShiftSpectrum(project, static_cast<Int16>(s));
    reference = project;
    InverseTransform(project.real, project.imag, kN, kM, t.cosine, t.sine);
    RefInverseTransform(reference.real, reference.imag, kN, kM, t.cosine, t.sine);
    if (!SameSpectrum("inverse, " + label, project, reference)) continue;

    std::vector<std::uint8_t> projectBytes(input.size()), referenceBytes(input.size());
    EncodeBlock(static_cast<Int16>(wordBits), project, projectBytes);
    RefEncodeBlock(wordBits, project, referenceBytes);
    SameBytes("encode, " + label, projectBytes, referenceBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWordLength, LiteralReferenceChain, ::testing::Values(2, 4, 8, 16),
                         [](const auto& info) { return std::to_string(info.param) + "Bit"; });

}  // namespace
