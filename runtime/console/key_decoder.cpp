// Terminal bytes to PC keys. Divisions: the PC codes of the named keys; the
// table of sequences the terminal families send; where a sequence ends;
// decoding the front of the pending bytes.
//
// Families covered: xterm (cursor keys in normal and application mode, the
// `CSI 1;m X` / `CSI n;m ~` modifier forms), VT220 `~` keys, the Linux console
// (`CSI [ A`.. for F1..F5, `CSI P` for Pause), rxvt/urxvt (`$ ^ @` suffixes,
// `CSI a..d`, `SS3 a..d`), tmux and GNU screen (xterm forms), older SS3 forms
// with modifiers, and Alt sent as an Esc prefix. The keypad in application
// mode gives its ASCII characters.
//
// Ctrl+Break: Pause on the Linux console (`CSI P`), a BREAK condition on the
// line (FF 00 00 when the tty marks it), and, because X terminals send nothing
// at all for Pause or Break, the substitute key Ctrl+Shift+Del (`CSI 3;6~`,
// rxvt `CSI 3@`). Ctrl+Del has no PC code here, so without the substitute that
// combination would be discarded; nothing else changes meaning.
//
// Modifier precedence is the PC BIOS's: Alt over Ctrl over Shift. A
// combination without a PC code is discarded, as is every complete sequence
// that is not in the table.
#include "runtime/console/key_decoder.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "runtime/console/code_page_437.h"
#include "runtime/utf8_scan.h"

namespace {

constexpr char kEsc = '\x1b';
constexpr int kShift = 1;  // xterm's modifier bits: parameter m = 1 + bits
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr std::size_t kLongestSequence = 32;  // anything longer is garbage

// ---------------------------------------------------------------- PC codes of the named keys

enum class NamedKey : std::uint8_t {
  Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  BackTab,
  Pause,
  Character,  // a keypad key in application mode: its ASCII character
};

// The scan codes delivered with code 0, by modifier; None where the PC
// keyboard has no code that the program takes for that combination. Shift on
// the grey editing keys gives their plain code, as on a PC.
struct PcCodes {
  ScanCode plain, shift, ctrl, alt;
};
constexpr std::array<PcCodes, 23> kPcCodes = [] {
  using enum ScanCode;
  return std::array<PcCodes, 23>{{
      {Up, Up, None, None},
      {Down, Down, None, None},
      {Right, Right, CtrlRight, None},
      {Left, Left, CtrlLeft, None},
      {Home, Home, CtrlHome, None},
      {End, End, CtrlEnd, None},
      {Insert, Insert, None, None},
      {Delete, Delete, None, None},
      {PageUp, PageUp, None, None},  // Ctrl+PgUp is discarded
      {PageDown, PageDown, CtrlPageDown, None},
      {F1, ShiftF1, CtrlF1, AltF1},
      {F2, ShiftF2, CtrlF2, AltF2},
      {F3, ShiftF3, CtrlF3, AltF3},
      {F4, ShiftF4, CtrlF4, AltF4},
      {F5, ShiftF5, CtrlF5, AltF5},
      {F6, ShiftF6, CtrlF6, AltF6},
      {F7, ShiftF7, CtrlF7, AltF7},
      {F8, ShiftF8, CtrlF8, AltF8},
      {F9, ShiftF9, CtrlF9, AltF9},
      {F10, ShiftF10, CtrlF10, AltF10},
      {F11, ShiftF11, CtrlF11, AltF11},
      {F12, ShiftF12, CtrlF12, AltF12},
      {ShiftTab, ShiftTab, None, None},  // BackTab: Shift+Tab already
  }};
}();

// Alt with a letter, a..z.
constexpr std::array<ScanCode, 26> kAltLetterCodes = [] {
  using enum ScanCode;
  return std::array<ScanCode, 26>{
      AltA, AltB, AltC, AltD, AltE, AltF, AltG, AltH, AltI, AltJ, AltK, AltL, AltM,
      AltN, AltO, AltP, AltQ, AltR, AltS, AltT, AltU, AltV, AltW, AltX, AltY, AltZ,
  };
}();

Key CodeKey(char code) { return Key{Key::Kind::Code, std::string(1, code)}; }
Key ScanKey(ScanCode scan) { return Key{Key::Kind::Code, ExtendedKeyText(scan)}; }
Key DiscardedKey() { return Key{Key::Kind::Discarded, {}}; }
Key BreakKey() { return Key{Key::Kind::Break, {}}; }

struct SequenceMeaning {
  NamedKey key;
  std::uint8_t modifiers;
  char character;  // for NamedKey::Character
};

Key KeyFor(const SequenceMeaning& meaning, int extraModifiers) {
  const int modifiers = meaning.modifiers | extraModifiers;
  switch (meaning.key) {
    case NamedKey::Pause:
      return BreakKey();
    case NamedKey::Character:
      return modifiers == 0 ? CodeKey(meaning.character) : DiscardedKey();
    case NamedKey::Delete:
      if (modifiers == (kCtrl | kShift)) return BreakKey();  // the Ctrl+Break substitute
      break;
    default:
      break;
  }
  const PcCodes& codes = kPcCodes[static_cast<std::size_t>(meaning.key)];
  const ScanCode scan = (modifiers & kAlt)    ? codes.alt
                        : (modifiers & kCtrl)  ? codes.ctrl
                        : (modifiers & kShift) ? codes.shift
                                               : codes.plain;
  return scan != ScanCode::None ? ScanKey(scan) : DiscardedKey();
}

// Esc followed by one character (or a cut-short "Esc [" / "Esc O").
Key AltKeyFor(char c) {
  if (c >= 'a' && c <= 'z') return ScanKey(kAltLetterCodes[static_cast<std::size_t>(c - 'a')]);
  if (c >= 'A' && c <= 'Z') return ScanKey(kAltLetterCodes[static_cast<std::size_t>(c - 'A')]);
  // Alt+1 .. Alt+7 have consecutive codes.
  if (c >= '1' && c <= '7') return ScanKey(ScanCode(static_cast<int>(ScanCode::AltOne) + (c - '1')));
  return DiscardedKey();
}

// ---------------------------------------------------------------- the sequence table

using SequenceTable = std::map<std::string, SequenceMeaning, std::less<>>;

const std::string kCsi = "\x1b[";
const std::string kSs3 = "\x1bO";

void AddSequence(SequenceTable& table, const std::string& bytes, NamedKey key, int modifiers,
                 char character = 0) {
  table.emplace(bytes, SequenceMeaning{key, static_cast<std::uint8_t>(modifiers), character});
}

// Keys named by a final letter: `CSI X`, `SS3 X`, and with modifiers
// `CSI 1;m X`, `SS3 1;m X` and `SS3 m X`.
void AddLetterKey(SequenceTable& table, char final, NamedKey key, bool plainCsi) {
  if (plainCsi) AddSequence(table, kCsi + final, key, 0);
  AddSequence(table, kSs3 + final, key, 0);
  for (int m = 2; m <= 8; ++m) {
    const std::string digit(1, static_cast<char>('0' + m));
    AddSequence(table, kCsi + "1;" + digit + final, key, m - 1);
    AddSequence(table, kSs3 + "1;" + digit + final, key, m - 1);
    AddSequence(table, kSs3 + digit + final, key, m - 1);
  }
}

// Keys named by a number: `CSI n ~`, xterm's `CSI n;m ~`, and rxvt's
// `CSI n $` (Shift), `CSI n ^` (Ctrl), `CSI n @` (Ctrl+Shift).
void AddNumberKey(SequenceTable& table, int number, NamedKey key, int impliedModifiers) {
  const std::string n = std::to_string(number);
  AddSequence(table, kCsi + n + "~", key, impliedModifiers);
  for (int m = 2; m <= 8; ++m) {
    AddSequence(table, kCsi + n + ";" + std::to_string(m) + "~", key, impliedModifiers | (m - 1));
  }
  AddSequence(table, kCsi + n + "$", key, impliedModifiers | kShift);
  AddSequence(table, kCsi + n + "^", key, impliedModifiers | kCtrl);
  AddSequence(table, kCsi + n + "@", key, impliedModifiers | kCtrl | kShift);
}

NamedKey FunctionKey(int n) { return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + n - 1); }

SequenceTable BuildSequenceTable(bool linuxConsoleKeys) {
  SequenceTable table;
  AddLetterKey(table, 'A', NamedKey::Up, true);
  AddLetterKey(table, 'B', NamedKey::Down, true);
  AddLetterKey(table, 'C', NamedKey::Right, true);
  AddLetterKey(table, 'D', NamedKey::Left, true);
  AddLetterKey(table, 'H', NamedKey::Home, true);
  AddLetterKey(table, 'F', NamedKey::End, true);
  // F1..F4 come as SS3 unmodified; a plain `CSI P` is the Linux Pause key.
  AddLetterKey(table, 'P', NamedKey::F1, false);
  AddLetterKey(table, 'Q', NamedKey::F2, false);
  AddLetterKey(table, 'R', NamedKey::F3, false);
  AddLetterKey(table, 'S', NamedKey::F4, false);
  AddSequence(table, kCsi + "P", NamedKey::Pause, 0);
  AddSequence(table, kCsi + "Z", NamedKey::BackTab, 0);

  // VT220 numbering; 1/7 and 4/8 are Home and End in different families.
  const std::array<std::pair<int, NamedKey>, 8> editingKeys = {{
      {1, NamedKey::Home}, {2, NamedKey::Insert}, {3, NamedKey::Delete}, {4, NamedKey::End},
      {5, NamedKey::PageUp}, {6, NamedKey::PageDown}, {7, NamedKey::Home}, {8, NamedKey::End},
  }};
  for (const auto& [number, key] : editingKeys) AddNumberKey(table, number, key, 0);
  // F1..F12 as 11..15, 17..21, 23, 24: the gaps at 16 and 22 are not keys.
  const std::array<int, 12> functionNumbers = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int f = 1; f <= 12; ++f) AddNumberKey(table, functionNumbers[std::size_t(f - 1)], FunctionKey(f), 0);
  // 25..34 are shifted function keys; which ones depends on the keymap.
  const std::array<int, 8> shiftedNumbers = {25, 26, 28, 29, 31, 32, 33, 34};
  const int firstShifted = linuxConsoleKeys ? 1 : 3;
  for (std::size_t i = 0; i < shiftedNumbers.size(); ++i) {
    AddNumberKey(table, shiftedNumbers[i], FunctionKey(firstShifted + int(i)), kShift);
  }

  // Linux console F1..F5.
  for (int f = 1; f <= 5; ++f) {
    AddSequence(table, kCsi + "[" + static_cast<char>('A' + f - 1), FunctionKey(f), 0);
  }
  // rxvt: Shift+arrows as `CSI a..d`, Ctrl+arrows as `SS3 a..d`.
  const std::array<NamedKey, 4> rxvtArrows = {NamedKey::Up, NamedKey::Down, NamedKey::Right, NamedKey::Left};
  for (std::size_t i = 0; i < rxvtArrows.size(); ++i) {
    const char final = static_cast<char>('a' + i);
    AddSequence(table, kCsi + final, rxvtArrows[i], kShift);
    AddSequence(table, kSs3 + final, rxvtArrows[i], kCtrl);
  }
  // The keypad in application mode, should a terminal be left in it.
  const std::string keypadFinals = "Mjklmnopqrstuvwxy" "X";
  const std::string keypadCharacters = "\r*+,-./0123456789" "=";
  for (std::size_t i = 0; i < keypadFinals.size(); ++i) {
    AddSequence(table, kSs3 + keypadFinals[i], NamedKey::Character, 0, keypadCharacters[i]);
  }
  return table;
}

const SequenceTable& SequencesFor(bool linuxConsoleKeys) {
  static const SequenceTable linuxTable = BuildSequenceTable(true);
  static const SequenceTable otherTable = BuildSequenceTable(false);
  return linuxConsoleKeys ? linuxTable : otherTable;
}

// ---------------------------------------------------------------- where a sequence ends

enum class Scan { Complete, Incomplete, Malformed };
struct ScanResult {
  Scan status;
  std::size_t length;  // Complete: the sequence; Malformed: the bytes before the offending one
};

bool IsParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// bytes starts with Esc and '[' or 'O'. CSI: parameters, intermediates, final;
// plus the Linux `CSI [ X` and rxvt's `$` ending a run of digits. SS3:
// parameters and a final.
ScanResult ScanSequence(std::string_view bytes) {
  const bool csi = bytes[1] == '[';
  std::size_t i = 2;
  if (i == bytes.size()) return {Scan::Incomplete, i};
  if (csi && bytes[i] == '[') {
    if (i + 1 == bytes.size()) return {Scan::Incomplete, i + 1};
    return IsFinalByte(static_cast<unsigned char>(bytes[i + 1])) ? ScanResult{Scan::Complete, i + 2}
                                                                  : ScanResult{Scan::Malformed, i + 1};
  }
  bool digitsOnly = true;
  while (i < bytes.size() && IsParameterByte(static_cast<unsigned char>(bytes[i]))) {
    if (bytes[i] < '0' || bytes[i] > '9') digitsOnly = false;
    if (++i >= kLongestSequence) return {Scan::Malformed, i};
  }
  if (i == bytes.size()) return {Scan::Incomplete, i};
  if (csi) {
    if (bytes[i] == '$' && digitsOnly && i > 2) return {Scan::Complete, i + 1};
    while (i < bytes.size() && IsIntermediateByte(static_cast<unsigned char>(bytes[i]))) {
      if (++i >= kLongestSequence) return {Scan::Malformed, i};
    }
    if (i == bytes.size()) return {Scan::Incomplete, i};
  }
  if (IsFinalByte(static_cast<unsigned char>(bytes[i]))) return {Scan::Complete, i + 1};
  return {Scan::Malformed, i};
}

// ---------------------------------------------------------------- decoding the front

// What the front of the pending bytes is. When needMore is set the bytes are
// a prefix of something longer, and key/length say what they are if nothing
// more arrives within the escape delay.
struct Decoded {
  bool needMore;
  std::size_t length;
  Key key;
};

Decoded Complete(std::size_t length, Key key) { return {false, length, std::move(key)}; }
Decoded NeedMore(std::size_t lengthOnExpiry, Key keyOnExpiry) { return {true, lengthOnExpiry, std::move(keyOnExpiry)}; }

Key LookUpSequence(std::string_view sequence, const SequenceTable& table, int extraModifiers) {
  const auto found = table.find(sequence);
  return found != table.end() ? KeyFor(found->second, extraModifiers) : DiscardedKey();
}

Decoded DecodeUtf8Character(std::string_view bytes) {
  const Utf8Character scan = ScanUtf8(bytes);
  if (scan.status == Utf8Status::Incomplete) return NeedMore(bytes.size(), DiscardedKey());
  if (scan.status == Utf8Status::Malformed) return Complete(scan.length, DiscardedKey());
  const auto code = CodeOfTypedCharacter(scan.codePoint);
  return Complete(scan.length, code ? CodeKey(static_cast<char>(*code)) : DiscardedKey());
}

Decoded DecodeEscape(std::string_view bytes, const SequenceTable& table) {
  if (bytes.size() == 1) return NeedMore(1, CodeKey(kEsc));
  const char second = bytes[1];
  if (second == '[' || second == 'O') {
    const ScanResult scan = ScanSequence(bytes);
    switch (scan.status) {
      case Scan::Complete:
        return Complete(scan.length, LookUpSequence(bytes.substr(0, scan.length), table, 0));
      case Scan::Incomplete:
        // A bare "Esc [" or "Esc O" left alone is Alt with that character.
        return NeedMore(scan.length, scan.length == 2 ? AltKeyFor(second) : DiscardedKey());
      case Scan::Malformed:
        return Complete(scan.length, scan.length == 2 ? AltKeyFor(second) : DiscardedKey());
    }
  }
  if (second == kEsc) {
    // Alt sent as an Esc prefix to a whole sequence (rxvt, the Linux console);
    // anything else means the first Esc was a key of its own.
    if (bytes.size() == 2) return NeedMore(1, CodeKey(kEsc));
    if (bytes[2] != '[' && bytes[2] != 'O') return Complete(1, CodeKey(kEsc));
    const ScanResult scan = ScanSequence(bytes.substr(1));
    if (scan.status == Scan::Complete) {
      return Complete(1 + scan.length, LookUpSequence(bytes.substr(1, scan.length), table, kAlt));
    }
    if (scan.status == Scan::Incomplete) return NeedMore(1, CodeKey(kEsc));
    return Complete(1, CodeKey(kEsc));
  }
  if (static_cast<unsigned char>(second) < 0x80) return Complete(2, AltKeyFor(second));
  // Alt with a character beyond ASCII has no PC code: take it whole.
  Decoded character = DecodeUtf8Character(bytes.substr(1));
  character.length += 1;
  character.key = DiscardedKey();
  return character;
}

// A BREAK condition marked by the tty as FF 00 00; a literal FF comes doubled.
Decoded DecodeMarkedByte(std::string_view bytes) {
  if (bytes.size() == 1) return NeedMore(1, DiscardedKey());
  if (bytes[1] == '\xff') return Complete(2, DiscardedKey());  // FF is never part of UTF-8
  if (bytes[1] != '\0') return Complete(1, DiscardedKey());
  if (bytes.size() == 2) return NeedMore(2, DiscardedKey());
  return Complete(3, bytes[2] == '\0' ? BreakKey() : DiscardedKey());
}

Decoded DecodeFront(std::string_view bytes, const KeyDecoder& decoder) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1B) return DecodeEscape(bytes, SequencesFor(decoder.linuxConsoleKeys));
  if (first == 0xFF && decoder.breakMarks) return DecodeMarkedByte(bytes);
  if (first == 0x00) return Complete(1, ScanKey(ScanCode::CtrlTwo));  // Ctrl+2 sends NUL
  if (first == 0x7F || first == 0x08) return Complete(1, CodeKey('\x08'));  // both Backspaces
  if (first < 0x80) return Complete(1, CodeKey(static_cast<char>(first)));
  return DecodeUtf8Character(bytes);
}

bool Settled(const KeyDecoder& decoder, std::int64_t now) {
  return now - decoder.lastByteTime >= decoder.escapeDelay;
}

}  // namespace

void ConfigureKeyDecoder(KeyDecoder& decoder, const char* term, const char* escapeDelay) {
  decoder.linuxConsoleKeys = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  decoder.escapeDelay = kDefaultEscapeDelayMilliseconds;
  if (escapeDelay != nullptr && *escapeDelay != '\0') {
    char* end = nullptr;
    const long value = std::strtol(escapeDelay, &end, 10);
    if (*end == '\0' && value >= 0 && value <= 10000 && escapeDelay[0] >= '0' && escapeDelay[0] <= '9') {
      decoder.escapeDelay = static_cast<int>(value);
    }
  }
}

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::int64_t now) {
  if (bytes.empty()) return;
  decoder.pending.append(bytes);
  decoder.lastByteTime = now;
}

Key DecodeKey(KeyDecoder& decoder, std::int64_t now) {
  if (decoder.pending.empty()) return {};
  Decoded front = DecodeFront(decoder.pending, decoder);
  if (front.needMore && !Settled(decoder, now)) return {};
  decoder.pending.erase(0, front.length);
  return std::move(front.key);
}

int MillisecondsUntilSettled(const KeyDecoder& decoder, std::int64_t now) {
  if (decoder.pending.empty()) return -1;
  const std::int64_t left = decoder.lastByteTime + decoder.escapeDelay - now;
  return left > 0 ? static_cast<int>(left) : 0;
}

void ForgetPendingBytes(KeyDecoder& decoder) { decoder.pending.clear(); }
