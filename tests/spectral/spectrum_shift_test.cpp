// The spectrum shift on ramps: which former element every element holds
// afterwards, for the boundary shifts and for a spread of shifts measured
// against the frequency each element stands for.
#include "spectral/spectrum_shift.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// real[i] = i and imag[i] = 10000 + i, so the value names its former element
// and a mix-up between the arrays shows.
SpectrumBuffers Ramp() {
  SpectrumBuffers spectrum;
  for (int i = 1; i <= kTransformPoints; ++i) {
    Element(spectrum.real, i) = static_cast<Single>(i);
    Element(spectrum.imag, i) = static_cast<Single>(10000 + i);
  }
  return spectrum;
}

void ExpectFormerElements(const SpectrumBuffers& spectrum, const std::function<int(int)>& formerOf) {
  for (int i = 1; i <= kTransformPoints; ++i) {
    const int former = formerOf(i);
    ASSERT_EQ(Element(spectrum.real, i), static_cast<Single>(former)) << "real element " << i;
    ASSERT_EQ(Element(spectrum.imag, i), static_cast<Single>(10000 + former)) << "imag element " << i;
  }
}

TEST(SpectrumShift, BoundaryShiftsMoveTheElementsAsStated) {
  // afterShiftStage(i): the former element that element i holds after the
  // shift stage alone. The move down then gives element i what element i + 1
  // held, and element 4096 keeps its own.
  struct Case {
    Int16 shift;
    std::function<int(int)> afterShiftStage;
  };
  const Case cases[] = {
      {0, [](int i) { return i; }},
      {1,
       [](int i) {
         if (i == 1 || i == 4096) return i;
         return i <= 2048 ? i - 1 : i + 1;
       }},
      {-1,
       [](int i) {
         if (i <= 2047) return i + 1;
         if (i <= 2049) return 2048;
         return i - 1;
       }},
      {2047, [](int i) { return i <= 2048 ? 1 : 4096; }},
      {-2047, [](int i) { return i <= 4095 ? 2048 : 2049; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("shift " + std::to_string(c.shift));
    SpectrumBuffers spectrum = Ramp();
    ShiftSpectrum(spectrum, c.shift);
    ExpectFormerElements(spectrum, [&](int i) { return c.afterShiftStage(i < 4096 ? i + 1 : 4096); });
  }
}

// Frequency f of the forward layout -> its element (1-based); -2048 is the
// Nyquist bin, element 2049.
int ForwardElementOf(int f) {
  if (f == -2048) f = 2048;
  return f >= 0 ? f + 1 : f + 4097;
}

// The frequency g the inverse transform takes element p for.
int InverseFrequencyOf(int p) {
  if (p == 4096) return 0;
  return p <= 2048 ? p : p - 4096;
}

// The forward frequency whose value the inverse transform reads for g.
int SourceFrequency(int g, int S) {
  if (S >= 0) {
    if (g == 0) return -1;
    if (g == 2048) return S - 2048;
    if (g > 0) return g >= S ? g - S : 0;
    return g <= -S - 1 ? g + S : -1;
  }
  const int T = -S;
  if (g == 0) return -1 - T;
  if (g == 2048) return 2047;
  if (g > 0) return g <= 2047 - T ? g + T : 2047;
  return g >= T - 2048 ? g - T : 2047;
}

// Every shift the dialogue admits: the moves are runs whose ends depend on the
// shift, and a run one element too long or too short shows at some shift.
TEST(SpectrumShift, EveryFrequencyReadsItsShiftedSource) {
  for (int shift = -2047; shift <= 2047; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    SpectrumBuffers spectrum = Ramp();
    ShiftSpectrum(spectrum, static_cast<Int16>(shift));
    ExpectFormerElements(spectrum,
                         [&](int p) { return ForwardElementOf(SourceFrequency(InverseFrequencyOf(p), shift)); });
  }
}

}  // namespace
