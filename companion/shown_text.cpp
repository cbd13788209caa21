// Quoting of the user's text in binslide-run's messages.
#include "companion/shown_text.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at text[at] that is not a
// control character, or 0. Overlong forms, surrogates and code points past
// U+10FFFF are not well formed.
std::size_t PrintableSequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  if (lead == 0xC2 && byte(1) <= 0x9F) return 0;  // U+0080..U+009F, the C1 controls
  return length;
}

void AppendEscaped(std::string& shown, unsigned char c) {
  switch (c) {
    case '\n': shown += "\\n"; return;
    case '\r': shown += "\\r"; return;
    case '\t': shown += "\\t"; return;
    case 0x1B: shown += "\\e"; return;
    default: break;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  shown += hex;
}

}  // namespace

std::string QuotedText(std::string_view text) {
  std::string shown = "'";
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\\' || text[at] == '\'') {
      shown.append(1, '\\').append(1, text[at++]);
      continue;
    }
    const std::size_t length = PrintableSequenceAt(text, at);
    if (length == 0) {
      AppendEscaped(shown, static_cast<unsigned char>(text[at++]));
      continue;
    }
    shown.append(text.substr(at, length));
    at += length;
  }
  shown += "'";
  return shown;
}

std::string ShownFileName(std::string_view name) {
  const std::string quoted = QuotedText(name);
  if (!name.empty() && quoted.size() == name.size() + 2) return std::string(name);
  return quoted;
}
