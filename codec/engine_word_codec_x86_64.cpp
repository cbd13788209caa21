// On x86-64 the AVX2 and AVX-512 engines run beside the AVX2 codec (the
// processor has AVX2 whenever either runs); every other engine beside the
// plain one, which also clears the imaginary array.
#include "codec/engine_word_codec.h"

#include "codec/sample_word_codec.h"
#include "codec/vector_word_codec.h"

namespace {

bool HasVectorCodec(EngineKind kind) { return kind == EngineKind::Avx2 || kind == EngineKind::Avx512; }

}  // namespace

void DecodeRealPartForEngine(EngineKind kind, Int16 wordBits, std::span<const std::uint8_t> blockBuffer,
                             SpectrumBuffers& spectrum) {
  if (HasVectorCodec(kind)) {
    VectorDecodeRealPart(wordBits, blockBuffer, spectrum);
  } else {
    DecodeBlock(wordBits, blockBuffer, spectrum);
  }
}

void EncodeBlockForEngine(EngineKind kind, Int16 wordBits, const SpectrumBuffers& spectrum,
                          std::span<std::uint8_t> blockBuffer) {
  if (HasVectorCodec(kind)) {
    VectorEncodeBlock(wordBits, spectrum, blockBuffer);
  } else {
    EncodeBlock(wordBits, spectrum, blockBuffer);
  }
}
