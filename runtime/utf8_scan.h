// Reading one UTF-8 character at the front of some bytes: the one place that
// says what well-formed UTF-8 is, for the keyboard's typed characters and for
// the text binslide-run's messages quote.
#pragma once

#include <cstddef>
#include <string_view>

enum class Utf8Status { Complete, Incomplete, Malformed };

struct Utf8Character {
  Utf8Status status;
  // Complete: the bytes of the character; Incomplete: the bytes there are, all
  // of them a possible start; Malformed: the bytes before the offending one
  // (at least 1, so that a caller can always drop that many and go on).
  std::size_t length;
  char32_t codePoint;  // Complete only
};

// The character at the front of bytes, which must not be empty. ASCII is a
// character of one byte; overlong forms, surrogates, code points past
// U+10FFFF and a sequence broken off by a byte that cannot continue it are
// malformed.
Utf8Character ScanUtf8(std::string_view bytes);
