// The engines that can compute a block's transforms, named once: the
// extended-precision engine (radix4_transform.h), the reference, and the
// vector engine (vector_transform.h) with each of its lane layers, which give
// the same bits faster. Everything that picks, builds, tests or times an
// engine says which by one of these.
#pragma once

#include <vector>

// Avx2, Avx512: x86-64's vector units; Neon: arm64's; Portable: the vector
// engine in plain C++, on every processor.
enum class EngineKind { Extended, Avx2, Avx512, Neon, Portable };

// What the architecture the program is built for offers; each architecture's
// source list has its own definitions (vector_units_x86_64.cpp,
// vector_units_arm64.cpp, vector_units_portable.cpp).
//
// The vector kinds this build has, whether or not the processor runs them:
// Avx2, Avx512 and Portable on x86-64; Neon and Portable on arm64; Portable
// elsewhere.
std::vector<EngineKind> VectorEngineKindsOfThisBuild();
// Whether this processor runs the engine of the given kind: the extended
// engine and the portable lanes always; a vector unit when this build has
// its lanes and the processor (and the operating system) its instructions.
bool ProcessorRunsEngine(EngineKind kind);
// The fastest the processor runs: on x86-64 AVX-512, else AVX2, else the
// extended engine (the x87 unit beats the portable lanes there); on arm64
// NEON; elsewhere the portable lanes.
EngineKind FastestEngineKind();
// The engine that computes without the vector unit, for NO87: the extended
// engine on x86-64, where the x87 unit is the reference; the portable lanes
// elsewhere, where the extended engine is a software type.
EngineKind EngineKindWithoutVectorUnit();
