// The vector units of x86-64: AVX2 with FMA and AVX-512 where the processor
// and the operating system have them, found with CPUID and XGETBV, and the
// portable lanes, which need nothing beyond the baseline. NO87 keeps the x87
// engine here: it is the reference, and it runs on every x86-64.
#include <cpuid.h>

#include "spectral/vector_passes.h"
#include "spectral/vector_transform.h"

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool ProcessorHasAvx512() {
  if (!ProcessorHasAvx2() || !__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl") ||
      !__builtin_cpu_supports("avx512dq")) {
    return false;
  }
  // The operating system must save and restore the 512-bit state: XCR0 bits
  // 1 and 2 (SSE and AVX), 5 to 7 (the mask registers and both halves of the
  // upper ZMM state). XGETBV is there when CPUID says OSXSAVE.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kZmmState = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  return (low & kZmmState) == kZmmState;
}

std::vector<EngineKind> VectorEngineKindsOfThisBuild() {
  return {EngineKind::Avx2, EngineKind::Avx512, EngineKind::Portable};
}

bool ProcessorRunsEngine(EngineKind kind) {
  switch (kind) {
    case EngineKind::Avx2: return ProcessorHasAvx2();
    case EngineKind::Avx512: return ProcessorHasAvx512();
    case EngineKind::Extended:
    case EngineKind::Portable: return true;
    case EngineKind::Neon: return false;
  }
  return false;
}

EngineKind FastestEngineKind() {
  if (ProcessorHasAvx512()) return EngineKind::Avx512;
  if (ProcessorHasAvx2()) return EngineKind::Avx2;
  return EngineKind::Extended;
}

EngineKind EngineKindWithoutVectorUnit() { return EngineKind::Extended; }

bool RunLanePasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  switch (engine.kind) {
    case EngineKind::Avx512: return RunAvx512VectorPasses(engine, spectrum, direction, passes);
    case EngineKind::Avx2: return RunAvx2VectorPasses(engine, spectrum, direction, passes);
    case EngineKind::Portable: return RunPortableVectorPasses(engine, spectrum, direction, passes);
    case EngineKind::Extended:
    case EngineKind::Neon: return false;
  }
  return false;
}
