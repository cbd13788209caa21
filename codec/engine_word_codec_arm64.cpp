// On arm64 the NEON engine runs beside the NEON codec (vector_word_codec_neon.cpp,
// the same values and bytes as the plain codec); the portable engine beside
// the plain one, which also clears the imaginary array.
#include "codec/engine_word_codec.h"

#include "codec/sample_word_codec.h"
#include "codec/vector_word_codec.h"

void DecodeRealPartForEngine(EngineKind kind, Int16 wordBits, std::span<const std::uint8_t> blockBuffer,
                             SpectrumBuffers& spectrum) {
  if (kind == EngineKind::Neon) {
    VectorDecodeRealPart(wordBits, blockBuffer, spectrum);
  } else {
    DecodeBlock(wordBits, blockBuffer, spectrum);
  }
}

void EncodeBlockForEngine(EngineKind kind, Int16 wordBits, const SpectrumBuffers& spectrum,
                          std::span<std::uint8_t> blockBuffer) {
  if (kind == EngineKind::Neon) {
    VectorEncodeBlock(wordBits, spectrum, blockBuffer);
  } else {
    EncodeBlock(wordBits, spectrum, blockBuffer);
  }
}
