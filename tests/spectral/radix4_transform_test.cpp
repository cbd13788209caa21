// The radix-4 transforms: exact results for the blocks whose values the
// arithmetic fixes, agreement with a naive long double DFT, the index layouts
// of both directions, the round trips, tones moved by the shift, and the
// digit-reversal permutation against an independent digit reversal.
#include "spectral/radix4_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "spectral/spectrum_shift.h"
#include "spectral/twiddle_tables.h"
#include "tests/support/test_helpers.h"

namespace {

constexpr int N = kTransformPoints;
using ComplexL = std::complex<long double>;

struct Engine {
  TwiddleTables tables;
  Engine() { FillTwiddleTables(kTransformPoints, tables.cosine, tables.sine); }
  void Forward(SpectrumBuffers& z) const {
    ForwardTransform(z.real, z.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
  void Inverse(SpectrumBuffers& z) const {
    InverseTransform(z.real, z.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
};

const Engine& TheEngine() {
  static const Engine engine;
  return engine;
}

ComplexL At(const SpectrumBuffers& z, int i) { return {Element(z.real, i), Element(z.imag, i)}; }

// exp(sign * 2*pi*i * r / N), r taken modulo N.
ComplexL UnitRoot(long long r, int sign) {
  const long double angle = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(r % N) / N;
  return {std::cos(angle), sign * std::sin(angle)};
}

// F[k] = sum z[n] exp(-2*pi*i (n-1)(k-1) / N). The sums run in double: their
// rounding error, about sqrt(N) * 2^-53 times the sum's size (~1e-8 here), is
// far below the single-precision bounds the tests hold the engine to, and
// long double, binary128 in software on arm64, made these 16 million products
// the slowest test under an emulator.
std::vector<ComplexL> NaiveForwardDft(const SpectrumBuffers& z) {
  std::vector<std::complex<double>> roots(N);
  for (int r = 0; r < N; ++r) roots[r] = static_cast<std::complex<double>>(UnitRoot(r, -1));
  std::vector<ComplexL> result(N + 1);
  for (int k = 1; k <= N; ++k) {
    // The products written out, as std::complex's operator* checks each one
    // for infinities through a library call.
    double re = 0, im = 0;
    for (int n = 1; n <= N; ++n) {
      const std::complex<double> root = roots[(static_cast<long long>(n - 1) * (k - 1)) % N];
      const double a = Element(z.real, n), b = Element(z.imag, n);
      re += a * root.real() - b * root.imag();
      im += a * root.imag() + b * root.real();
    }
    result[k] = {re, im};
  }
  return result;
}

// A repeatable block of whole numbers in the 16-bit sample range.
SpectrumBuffers PseudoRandomBlock(std::uint32_t seed, bool withImaginary) {
  SpectrumBuffers z;
  PseudoRandom random{seed};
  auto next = [&] { return static_cast<Single>(static_cast<int>(random.Next() >> 16) - 32768); };
  for (int i = 1; i <= N; ++i) {
    Element(z.real, i) = next();
    Element(z.imag, i) = withImaginary ? next() : 0.0f;
  }
  return z;
}

// Largest |a[i] - b[i]| over the block.
long double MaxDifference(const SpectrumBuffers& a, const std::vector<ComplexL>& b) {
  long double worst = 0;
  for (int i = 1; i <= N; ++i) worst = std::max(worst, std::abs(At(a, i) - b[i]));
  return worst;
}

long double MaxMagnitude(const SpectrumBuffers& z) {
  long double largest = 0;
  for (int i = 1; i <= N; ++i) largest = std::max(largest, std::abs(At(z, i)));
  return largest;
}

std::vector<ComplexL> Values(const SpectrumBuffers& z) {
  std::vector<ComplexL> values(N + 1);
  for (int i = 1; i <= N; ++i) values[i] = At(z, i);
  return values;
}

/* ------------------------------ forward ------------------------------ */

TEST(Radix4Forward, ConstantBlockGivesOnlyAnExactMeanTerm) {
  for (const Single a : {1.0f, -32768.0f, 12345.5f, 0.1f}) {
    SCOPED_TRACE("value " + std::to_string(a));
    SpectrumBuffers z;
    z.real.fill(a);
    TheEngine().Forward(z);
    EXPECT_EQ(Element(z.real, 1), 4096.0f * a);
    EXPECT_EQ(Element(z.imag, 1), 0.0f);
    for (int k = 2; k <= N; ++k) {
      ASSERT_EQ(Element(z.real, k), 0.0f) << "real element " << k;
      ASSERT_EQ(Element(z.imag, k), 0.0f) << "imag element " << k;
    }
  }
}

TEST(Radix4Forward, ImpulsesGiveTheRootsOfUnityWithNegativeExponent) {
  const Engine& engine = TheEngine();
  SpectrumBuffers first;
  Element(first.real, 1) = 1.0f;
  engine.Forward(first);
  for (int k = 1; k <= N; ++k) {
    ASSERT_EQ(Element(first.real, k), 1.0f) << "element " << k;
    ASSERT_EQ(Element(first.imag, k), 0.0f) << "element " << k;
  }

  SpectrumBuffers second;
  Element(second.real, 2) = 1.0f;
  engine.Forward(second);
  EXPECT_EQ(Element(second.real, 2), Element(engine.tables.cosine, 2));
  EXPECT_EQ(Element(second.imag, 2), -Element(engine.tables.sine, 2));
  // Single-precision twiddles and six stages of rounding: 1e-6 is a few units
  // in the last place of a value of magnitude 1.
  for (int k = 1; k <= N; ++k)
    ASSERT_LT(std::abs(At(second, k) - UnitRoot(k - 1, -1)), 1e-6L) << "element " << k;
}

TEST(Radix4Forward, ComplexToneLandsInTheElementAboveItsFrequency) {
  for (const int m : {5, 1, 2048, 3000}) {
    SCOPED_TRACE("tone " + std::to_string(m));
    SpectrumBuffers z;
    for (int n = 1; n <= N; ++n) {
      const ComplexL value = UnitRoot(static_cast<long long>(n - 1) * m, +1);
      Element(z.real, n) = static_cast<Single>(value.real());
      Element(z.imag, n) = static_cast<Single>(value.imag());
    }
    TheEngine().Forward(z);
    // Rounding the tone to single and the transform's own rounding leave
    // leakage of order N * 1e-7 per bin; 0.01 is far above it and far below N.
    EXPECT_LT(std::abs(At(z, m + 1) - ComplexL(N)), 0.01L);
    for (int k = 1; k <= N; ++k)
      if (k != m + 1) {
        ASSERT_LT(std::abs(At(z, k)), 0.01L) << "element " << k;
      }
  }
}

TEST(Radix4Forward, PseudoRandomBlockMatchesNaiveDft) {
  const SpectrumBuffers input = PseudoRandomBlock(20240601u, true);
  const std::vector<ComplexL> expected = NaiveForwardDft(input);
  SpectrumBuffers z = input;
  TheEngine().Forward(z);
  // The rounding error of a single-precision FFT grows like eps * log N times
  // the spectrum's RMS, which here is about sqrt(N) * 27000 (~1.7e6). The
  // bound, 2e-6 * max|z| * sqrt(N), is about 6: room for rounding alone, while
  // a wrong twiddle or a misplaced element costs of order the RMS itself.
  const long double bound = 2e-6L * MaxMagnitude(input) * std::sqrt(static_cast<long double>(N));
  EXPECT_LT(MaxDifference(z, expected), bound);
}

/* ------------------------------ inverse ------------------------------ */

TEST(Radix4Inverse, LastElementIsTheMeanTerm) {
  SpectrumBuffers z;
  Element(z.real, N) = 4096.0f;
  TheEngine().Inverse(z);
  for (int n = 1; n <= N; ++n) {
    ASSERT_EQ(Element(z.real, n), 1.0f) << "element " << n;
    ASSERT_EQ(Element(z.imag, n), 0.0f) << "element " << n;
  }
}

TEST(Radix4Inverse, FirstElementIsOneCyclePerBlock) {
  SpectrumBuffers z;
  Element(z.real, 1) = 4096.0f;
  TheEngine().Inverse(z);
  EXPECT_EQ(Element(z.real, 1), 1.0f);
  EXPECT_EQ(Element(z.imag, 1), 0.0f);
  EXPECT_EQ(Element(z.real, 1025), 0.0f);
  EXPECT_EQ(Element(z.imag, 1025), 1.0f);
  for (int n = 1; n <= N; ++n)
    ASSERT_LT(std::abs(At(z, n) - UnitRoot(n - 1, +1)), 1e-6L) << "element " << n;
}

TEST(Radix4Inverse, RoundTripsThroughBothIndexLayouts) {
  const Engine& engine = TheEngine();
  const SpectrumBuffers input = PseudoRandomBlock(7u, true);
  // Rounding in both directions: relative error of a few 1e-7 per sample
  // against the block's largest magnitude.
  const long double bound = 2e-6L * MaxMagnitude(input);

  // Straight after the forward transform every component comes back one bin higher.
  SpectrumBuffers direct = input;
  engine.Forward(direct);
  engine.Inverse(direct);
  std::vector<ComplexL> raised(N + 1);
  for (int n = 1; n <= N; ++n) raised[n] = At(input, n) * UnitRoot(n - 1, +1);
  EXPECT_LT(MaxDifference(direct, raised), bound) << "forward then inverse";

  // Rotating the spectrum down one place hands it over exactly.
  SpectrumBuffers rotated = input;
  engine.Forward(rotated);
  for (SpectrumArray* array : {&rotated.real, &rotated.imag}) {
    const Single first = Element(*array, 1);
    for (int i = 1; i < N; ++i) Element(*array, i) = Element(*array, i + 1);
    Element(*array, N) = first;
  }
  engine.Inverse(rotated);
  EXPECT_LT(MaxDifference(rotated, Values(input)), bound) << "forward, rotate down, inverse";
}

/* --------------------------- with the shift -------------------------- */

TEST(Radix4WithShift, RealToneMovesByTheShift) {
  const Engine& engine = TheEngine();
  struct Case {
    int bin;
    Int16 shift;
  };
  const Case cases[] = {{100, 37}, {100, -37}, {100, -98}, {5, 2000}, {1500, -1200}, {2000, 47}};
  const double amplitude = 10000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE("bin " + std::to_string(c.bin) + ", shift " + std::to_string(c.shift));
    SpectrumBuffers z;
    for (int n = 1; n <= N; ++n)
      Element(z.real, n) = static_cast<Single>(amplitude * UnitRoot(static_cast<long long>(n - 1) * c.bin, +1).real());
    engine.Forward(z);
    ShiftSpectrum(z, c.shift);
    engine.Inverse(z);

    // Plain DFT in double of the output block at the two bins of the moved
    // tone; the whole energy comes from Parseval's relation.
    const int target = c.bin + c.shift;
    auto dftAt = [&](int g) {
      std::complex<double> sum;
      for (int n = 1; n <= N; ++n) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>((static_cast<long long>(n - 1) * g) % N) / N;
        sum += std::complex<double>(Element(z.real, n), Element(z.imag, n)) * std::polar(1.0, angle);
      }
      return sum;
    };
    double total = 0;
    for (int n = 1; n <= N; ++n) total += N * std::norm(std::complex<double>(Element(z.real, n), Element(z.imag, n)));
    const std::complex<double> positive = dftAt(target);
    const double atTarget = std::norm(positive) + std::norm(dftAt(N - target));
    // The tone keeps its amplitude (N * A / 2 in each of its two bins) and
    // nothing but rounding noise, about 1e-7 in amplitude, is left elsewhere.
    EXPECT_NEAR(std::abs(positive), N * amplitude / 2, 1e-4 * N * amplitude / 2);
    EXPECT_LT(1.0 - atTarget / total, 1e-9) << "energy outside bins +-" << target;
  }
}

/* ---------------------------- permutation ---------------------------- */

// Reverses the six base-4 digits of r.
int ReverseBase4Digits(int r) {
  int reversed = 0;
  for (int digit = 0; digit < kTransformStages; ++digit) {
    reversed = reversed * 4 + r % 4;
    r /= 4;
  }
  return reversed;
}

TEST(Radix4Permutation, EveryElementComesFromItsDigitReversedPosition) {
  SpectrumBuffers z;
  for (int i = 1; i <= N; ++i) {
    Element(z.real, i) = static_cast<Single>(i);
    Element(z.imag, i) = static_cast<Single>(-i);
  }
  PermuteDigitReversed(z.real, z.imag, kTransformPoints);
  for (int p = 1; p <= N; ++p) {
    const int from = ReverseBase4Digits(p - 1) + 1;
    ASSERT_EQ(Element(z.real, p), static_cast<Single>(from)) << "real element " << p;
    ASSERT_EQ(Element(z.imag, p), static_cast<Single>(-from)) << "imag element " << p;
  }
}

/* ------------------------------- guards ------------------------------ */

// FNV-1a over the bit patterns of both arrays.
std::uint64_t HashOfBits(const SpectrumBuffers& z) { return Fnv1aOfBits(z.imag, Fnv1aOfBits(z.real)); }

TEST(Radix4Guards, WholeChainKeepsItsRecordedOutputBytes) {
  // Recorded from an optimised build and confirmed unchanged in an
  // unoptimised sanitizer build: any change in how an expression is
  // evaluated or rounded changes the output bytes and this hash.
  constexpr std::uint64_t kRecordedHash = 0x42af8363a4f36597ull;
  SpectrumBuffers z = PseudoRandomBlock(12345u, false);
  TheEngine().Forward(z);
  ShiftSpectrum(z, 37);
  TheEngine().Inverse(z);
  EXPECT_EQ(HashOfBits(z), kRecordedHash) << std::hex << "hash is 0x" << HashOfBits(z);
}

TEST(Radix4Guards, FullScaleBlocksRaiseNoFloatingPointFault) {
  const Engine& engine = TheEngine();
  SpectrumBuffers lowest, alternating, random = PseudoRandomBlock(99u, false);
  lowest.real.fill(-32768.0f);
  for (int n = 1; n <= N; ++n) Element(alternating.real, n) = n % 2 ? 32767.0f : -32768.0f;
  for (SpectrumBuffers* z : {&lowest, &alternating, &random}) {
    for (const Int16 shift : {0, 2047, -2047}) {
      SpectrumBuffers block = *z;
      std::feclearexcept(FE_ALL_EXCEPT);
      engine.Forward(block);
      ShiftSpectrum(block, shift);
      engine.Inverse(block);
      EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO), 0) << "shift " << shift;
    }
  }
}

}  // namespace
