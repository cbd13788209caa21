// The PC character set: every code 0..255 as the Unicode glyph a PC screen
// shows for it, UTF-8 encoding of those glyphs, and the way back from a typed
// Unicode character to its PC code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The glyph drawn for a cell code. Never a control character: code 0 is a
// blank (U+0020), codes 1..31 and 127 are their picture glyphs, so a stored
// code can never act on the terminal it is drawn on.
char32_t GlyphOfCode(std::uint8_t code);

// Appends the UTF-8 bytes of one Unicode scalar value.
void AppendUtf8(std::string& out, char32_t codePoint);

// Appends the UTF-8 bytes of the glyph of a cell code.
void AppendGlyphUtf8(std::string& out, std::uint8_t code);

// The PC code of a typed character that is not plain ASCII, when the PC
// character set has it (U+00E9 -> 130); std::nullopt otherwise. Plain ASCII
// and control characters are the keyboard's business and give std::nullopt.
std::optional<std::uint8_t> CodeOfTypedCharacter(char32_t codePoint);

// A typed answer's spelling in UTF-8, for a file name: codes 128..255 become
// the UTF-8 of their glyphs (130 -> "\xC3\xA9"), codes below 128 stay as they
// are, so the name checks still see every control code.
std::string PcTextToUtf8(std::string_view text);
