// Where no vector codec is built (the portable path), every engine
// runs beside the plain codec, which also clears the imaginary array.
#include "codec/engine_word_codec.h"

#include "codec/sample_word_codec.h"

void DecodeRealPartForEngine(EngineKind, Int16 wordBits, std::span<const std::uint8_t> blockBuffer,
                             SpectrumBuffers& spectrum) {
  DecodeBlock(wordBits, blockBuffer, spectrum);
}

void EncodeBlockForEngine(EngineKind, Int16 wordBits, const SpectrumBuffers& spectrum,
                          std::span<std::uint8_t> blockBuffer) {
  EncodeBlock(wordBits, spectrum, blockBuffer);
}
