// Choosing the engine once, and handing each transform to the chosen one.
#include "spectral/block_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "spectral/radix4_transform.h"
#include "spectral/spectrum_shift.h"

namespace {

// What the program says of each kind. unit is null for the kinds every build
// has; otherwise the unit's name and the one architecture whose build has it.
// needs is what the processor must have to run the kind: the extended engine
// runs on every processor, and the portable lanes on every one but an i386
// without SSE2, for which they are compiled there.
struct EngineFacts {
  EngineKind kind;
  const char* name;
  const char* unit;
  const char* needs;
  const char* architecture;
};

constexpr EngineFacts kEngines[] = {
    {EngineKind::Extended, "extended", nullptr, nullptr, nullptr},
    {EngineKind::Portable, "portable", nullptr, "SSE2", nullptr},
    {EngineKind::Avx2, "avx2", "AVX2", "AVX2 and FMA", "x86-64"},
    {EngineKind::Avx512, "avx512", "AVX-512", "AVX-512 F, VL and DQ with the 512-bit state enabled", "x86-64"},
    {EngineKind::Neon, "neon", "NEON", "NEON", "arm64"},
};

const EngineFacts& FactsOf(EngineKind kind) {
  for (const EngineFacts& facts : kEngines) {
    if (facts.kind == kind) return facts;
  }
  return kEngines[0];
}

// The environment's value as it may be shown: printable ASCII only, so that
// it cannot act on the terminal the refusal goes to.
std::string Printable(const char* value) {
  std::string shown = value;
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return shown;
}

}  // namespace

bool IsVectorEngine(EngineKind kind) { return kind != EngineKind::Extended; }

const char* EngineName(EngineKind kind) { return FactsOf(kind).name; }

std::string WhyEngineCannotRun(EngineKind kind) {
  const EngineFacts& facts = FactsOf(kind);
  if (facts.unit != nullptr) {
    const std::vector<EngineKind> built = VectorEngineKindsOfThisBuild();
    if (std::find(built.begin(), built.end(), kind) == built.end()) {
      return std::string("this build has no ") + facts.unit + " engine (" + facts.architecture + " only)";
    }
  }
  if (!ProcessorRunsEngine(kind)) return std::string("this processor lacks ") + facts.needs;
  return {};
}

EngineChoice ChooseEngine(bool no87Present, const char* requested) {
  if (requested == nullptr || *requested == '\0') {
    return {no87Present ? EngineKindWithoutVectorUnit() : FastestEngineKind(), {}};
  }
  const std::string asked = "BINSLIDE_ENGINE=" + Printable(requested);
  const EngineFacts* facts = nullptr;
  for (const EngineFacts& candidate : kEngines) {
    if (std::strcmp(candidate.name, requested) == 0) facts = &candidate;
  }
  if (facts == nullptr) {
    std::string names;
    for (const EngineFacts& candidate : kEngines) {
      names += names.empty() ? "" : &candidate == std::end(kEngines) - 1 ? " or " : ", ";
      names += candidate.name;
    }
    return {EngineKind::Extended, asked + " names no engine: " + names};
  }
  if (no87Present && facts->unit != nullptr) {
    return {facts->kind, asked + " asks for the vector unit, which NO87 keeps out"};
  }
  const std::string why = WhyEngineCannotRun(facts->kind);
  if (!why.empty()) return {facts->kind, asked + ": " + why};
  return {facts->kind, {}};
}

EngineKind KindOf(const BlockEngine& engine) {
  return engine.vector != nullptr ? engine.vector->kind : EngineKind::Extended;
}

bool CreateBlockEngine(BlockEngine& engine, EngineKind kind) {
  engine.vector.reset();
  if (!IsVectorEngine(kind)) return true;
  engine.vector.reset(new (std::nothrow) VectorEngine{});
  if (engine.vector == nullptr) return false;
  engine.vector->kind = kind;
  return true;
}

void PrepareBlockEngine(BlockEngine& engine, const TwiddleTables& tables) {
  if (engine.vector != nullptr) PrepareVectorEngine(*engine.vector, tables);
}

void EngineForwardTransformOfReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (engine.vector != nullptr) {
    VectorForwardTransformOfReal(*engine.vector, spectrum, tables);
  } else {
    spectrum.imag.fill(Single(0));
    ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineForwardTransformOfWholeReal(BlockEngine& engine, SpectrumBuffers& spectrum, Single largestMagnitude,
                                       const TwiddleTables& tables) {
  if (engine.vector != nullptr) {
    VectorForwardTransformOfWholeReal(*engine.vector, spectrum, largestMagnitude, tables);
  } else {
    EngineForwardTransformOfReal(engine, spectrum, tables);
  }
}

void EngineShiftAndInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum, Int16 shift,
                                          const TwiddleTables& tables) {
  if (engine.vector != nullptr) {
    VectorShiftAndInverseTransformToReal(*engine.vector, spectrum, shift, tables);
  } else {
    ShiftSpectrum(spectrum, shift);
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}
