// The vector engine's entry points: each transform handed to the passes of
// the lane layer the engine was made for (vector_passes.inc, where the
// argument for the bits is), or to the extended engine when they decline; and
// the set-up every lane layer shares.
#include "spectral/vector_transform.h"

#include <algorithm>
#include <cmath>

#include "spectral/radix4_transform.h"
#include "spectral/spectrum_shift.h"
#include "spectral/vector_passes.h"

void VectorForwardTransform(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (RunLanePasses(engine, spectrum, VectorDirection::Forward)) return;
  ++engine.counts.redoneTransforms;
  ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

void VectorInverseTransform(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (RunLanePasses(engine, spectrum, VectorDirection::Inverse)) return;
  ++engine.counts.redoneTransforms;
  InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

void VectorForwardTransformOfReal(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (RunLanePasses(engine, spectrum, VectorDirection::ForwardOfReal)) return;
  ++engine.counts.redoneTransforms;
  spectrum.imag.fill(Single(0));
  ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

void VectorForwardTransformOfWholeReal(VectorEngine& engine, SpectrumBuffers& spectrum, Single largestMagnitude,
                                       const TwiddleTables& tables) {
  engine.wholeRealMagnitude = largestMagnitude;
  if (RunLanePasses(engine, spectrum, VectorDirection::ForwardOfWholeReal)) return;
  ++engine.counts.redoneTransforms;
  spectrum.imag.fill(Single(0));
  ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

void VectorInverseTransformToReal(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (RunLanePasses(engine, spectrum, VectorDirection::InverseToReal)) return;
  ++engine.counts.redoneTransforms;
  InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

namespace {

// Where each shifted value comes from, found by the shift itself run on the
// element numbers (whole singles below 2^24, moved unchanged), so the
// windows cannot part from what ShiftSpectrum does. The patches' arrays hold
// the numbers until the first gather overwrites them.
void LayOutShiftedWindows(VectorEngine::ShiftedWindows& windows, const SpectrumBuffers& spectrum, Int16 shift) {
  SpectrumBuffers& numbers = windows.patches;
  for (int j = 0; j < kTransformPoints; ++j) numbers.real[j] = Single(j);
  numbers.imag.fill(Single(0));
  ShiftSpectrum(numbers, shift);
  const auto sourceOf = [&](int j) { return static_cast<int>(numbers.real[static_cast<std::size_t>(j)]); };
  windows.patchedElements = 0;
  for (int v = 0; v < kTransformPoints / 8; ++v) {
    const int first = kTransformPoints - 8 - 8 * v;  // 0-based, ascending
    const int from = sourceOf(first);
    bool together = true;
    for (int m = 1; m < 8; ++m) together = together && sourceOf(first + m) == from + m;
    const auto w = static_cast<std::size_t>(v);
    if (together) {
      windows.real[w] = spectrum.real.data() + from;
      windows.imag[w] = spectrum.imag.data() + from;
      continue;
    }
    const int at = windows.patchedElements;
    for (int m = 0; m < 8; ++m) {
      windows.patchSources[static_cast<std::size_t>(at + m)] = static_cast<std::int16_t>(sourceOf(first + m));
    }
    windows.real[w] = windows.patches.real.data() + at;
    windows.imag[w] = windows.patches.imag.data() + at;
    windows.patchedElements += 8;
  }
  windows.spectrum = &spectrum;
  windows.shift = shift;
}

}  // namespace

void VectorShiftAndInverseTransformToReal(VectorEngine& engine, SpectrumBuffers& spectrum, Int16 shift,
                                          const TwiddleTables& tables) {
  VectorEngine::ShiftedWindows& windows = engine.shifted;
  if (windows.spectrum != &spectrum || windows.shift != shift) LayOutShiftedWindows(windows, spectrum, shift);
  for (int e = 0; e < windows.patchedElements; ++e) {
    const auto from = static_cast<std::size_t>(windows.patchSources[static_cast<std::size_t>(e)]);
    windows.patches.real[static_cast<std::size_t>(e)] = spectrum.real[from];
    windows.patches.imag[static_cast<std::size_t>(e)] = spectrum.imag[from];
  }
  if (RunLanePasses(engine, spectrum, VectorDirection::ShiftedInverseToReal)) return;
  // The passes leave the arrays as they were when they decline.
  ++engine.counts.redoneTransforms;
  ShiftSpectrum(spectrum, shift);
  InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
}

/* -------------------------------- set-up ----------------------------- */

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
