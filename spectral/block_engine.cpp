// Choosing the engine once, and handing each transform to the chosen one.
#include "spectral/block_engine.h"

#include <new>

#include "spectral/radix4_transform.h"
#include "spectral/spectrum_shift.h"

namespace {

// The one switch the tests need to run each path the processor has and to
// see the choice on a processor without one; the program never sets it.
std::optional<EngineKind> forcedKind;

// Extended has no lanes of its own and shares the Portable result, so callers sort it out first:
// ProcessorRunsEngine by its short circuit, CreateBlockEngine by its early return.
VectorLanes LanesOf(EngineKind kind) {
  switch (kind) {
    case EngineKind::Avx2: return VectorLanes::Avx2;
    case EngineKind::Avx512: return VectorLanes::Avx512;
    case EngineKind::Neon: return VectorLanes::Neon;
    case EngineKind::Extended:
    case EngineKind::Portable: break;
  }
  return VectorLanes::Portable;
}

// An empty optional means no vector lanes at all and gives Extended, whereas Portable lanes still
// give a vector engine. The two must not be merged.
EngineKind KindOf(std::optional<VectorLanes> lanes) {
  if (!lanes.has_value()) return EngineKind::Extended;
  switch (*lanes) {
    case VectorLanes::Avx2: return EngineKind::Avx2;
    case VectorLanes::Avx512: return EngineKind::Avx512;
    case VectorLanes::Neon: return EngineKind::Neon;
    case VectorLanes::Portable: break;
  }
  return EngineKind::Portable;
}

}  // namespace

bool IsVectorEngine(EngineKind kind) { return kind != EngineKind::Extended; }

std::vector<EngineKind> VectorEngineKindsOfThisBuild() {
  std::vector<EngineKind> kinds;
  // Each element is a plain VectorLanes, so the optional KindOf receives holds a value and
  // Extended cannot enter the list.
  for (const VectorLanes lanes : LanesOfThisBuild()) kinds.push_back(KindOf(lanes));
  return kinds;
}

bool ProcessorRunsEngine(EngineKind kind) {
  return kind == EngineKind::Extended || ProcessorRunsLanes(LanesOf(kind));
}

void ForceEngineKind(std::optional<EngineKind> kind) { forcedKind = kind; }

EngineKind ChooseEngineKind(bool no87Present) {
  // Tested before the forced kind, so NO87 wins even while a test forces an engine.
  if (no87Present) return KindOf(LanesWithoutVectorUnit());
  if (forcedKind.has_value()) return *forcedKind;
  return KindOf(FastestLanes());
}

// engine.kind must be set before this call and left alone after it: the transforms test the kind
// and then dereference vector unchecked. After a false return the kind still names a vector engine
// but vector is null, so the engine must not be used.
bool CreateBlockEngine(BlockEngine& engine) {
  engine.vector.reset();
  if (!IsVectorEngine(engine.kind)) return true;
  // The nothrow form turns a failed allocation into a null pointer, which becomes the false result
  // instead of an exception.
  engine.vector.reset(new (std::nothrow) VectorEngine{});
  if (engine.vector == nullptr) return false;
  engine.vector->lanes = LanesOf(engine.kind);
  return true;
}

void PrepareBlockEngine(BlockEngine& engine, const TwiddleTables& tables) {
  // The extended engine needs no layout step, as it reads the tables directly in each transform.
  if (IsVectorEngine(engine.kind)) PrepareVectorEngine(*engine.vector, tables);
}

void EngineForwardTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorForwardTransform(*engine.vector, spectrum, tables);
  } else {
    ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineInverseTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorInverseTransform(*engine.vector, spectrum, tables);
  } else {
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineForwardTransformOfReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorForwardTransformOfReal(*engine.vector, spectrum, tables);
  } else {
    // ForwardTransform reads both arrays, so whatever an earlier inverse transform left here would
    // otherwise be taken as the block's imaginary part.
    spectrum.imag.fill(Single(0));
    ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorInverseTransformToReal(*engine.vector, spectrum, tables);
  } else {
    // The imaginary array must still hold the spectrum's imaginary part on entry, since the real
    // output depends on it; only its result is disregarded.
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineShiftAndInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum, Int16 shift,
                                          const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorShiftAndInverseTransformToReal(*engine.vector, spectrum, shift, tables);
  } else {
    // Needed even for shift 0, because it also moves the elements to the inverse's index layout:
    // frequency 1 goes from element 2 to element 1. With shift 3 it lands in element 4, as
    // frequency 4.
    ShiftSpectrum(spectrum, shift);
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}
