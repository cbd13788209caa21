// Well-formed UTF-8, one character at a time.
#include "runtime/utf8_scan.h"

Utf8Character ScanUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Utf8Status::Complete, 1, lead};
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07;
  } else {
    return {Utf8Status::Malformed, 1, 0};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k == bytes.size()) return {Utf8Status::Incomplete, k, 0};
    const auto c = static_cast<unsigned char>(bytes[k]);
    // The second byte's range rules out the overlong forms (E0, F0), the
    // surrogates (ED) and everything past U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (k == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (c < low || c > high) return {Utf8Status::Malformed, k, 0};
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return {Utf8Status::Complete, length, codePoint};
}
