// The key decoder as a pure function of bytes and time: one table of byte
// sequences per terminal family, each also fed split at every byte boundary,
// and the timing rules for Esc, cut-short sequences and UTF-8.
#include "runtime/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_helpers.h"

namespace {

using enum ScanCode;

Key Scan(ScanCode scan) { return Key{Key::Kind::Code, ExtendedKeyText(scan)}; }
Key Char(char c) { return Key{Key::Kind::Code, std::string(1, c)}; }
const Key kDiscarded{Key::Kind::Discarded, {}};
const Key kBreak{Key::Kind::Break, {}};
const Key kNone{Key::Kind::None, {}};

std::string Show(const Key& key) {
  static const char* const kinds[] = {"None", "Code", "Break", "Discarded", "EndOfInput"};
  std::string text = kinds[static_cast<int>(key.kind)];
  for (unsigned char c : key.text) text += " " + std::to_string(c);
  return text;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0x1B) text += "ESC ";
    else if (c < 0x20 || c >= 0x7F) text += "\\x" + std::to_string(c) + " ";
    else text += static_cast<char>(c);
  }
  return text;
}

struct Case {
  std::string bytes;
  Key expected;
};

KeyDecoder FreshDecoder(const char* term) {
  KeyDecoder decoder;
  ConfigureKeyDecoder(decoder, term, nullptr);
  return decoder;
}

// Every case whole, and split in two at every byte boundary with the second
// part arriving within the escape delay: the first part alone must give no
// key, the whole must give the expected key and leave nothing behind.
void ExpectDecodes(const std::vector<Case>& cases, const char* term) {
  for (const Case& c : cases) {
    for (std::size_t split = 0; split < c.bytes.size(); ++split) {
      KeyDecoder decoder = FreshDecoder(term);
      const std::int64_t start = 1000;
      if (split > 0) {
        FeedKeyBytes(decoder, std::string_view(c.bytes).substr(0, split), start);
        EXPECT_EQ(Show(DecodeKey(decoder, start + 5)), Show(kNone))
            << Printable(c.bytes) << " gave a key after only " << split << " bytes";
      }
      FeedKeyBytes(decoder, std::string_view(c.bytes).substr(split), start + 10);
      EXPECT_EQ(Show(DecodeKey(decoder, start + 10)), Show(c.expected))
          << Printable(c.bytes) << " split after " << split << " bytes";
      EXPECT_TRUE(decoder.pending.empty()) << Printable(c.bytes) << " left " << Printable(decoder.pending);
    }
  }
}

const std::string E = "\x1b";
const std::string CSI = "\x1b[";
const std::string SS3 = "\x1bO";

}  // namespace

TEST(KeyDecoder, XtermCursorAndFunctionKeys) {
  ExpectDecodes(
      {
          {CSI + "A", Scan(Up)}, {CSI + "B", Scan(Down)}, {CSI + "C", Scan(Right)}, {CSI + "D", Scan(Left)},
          {CSI + "H", Scan(Home)}, {CSI + "F", Scan(End)},
          // application cursor mode
          {SS3 + "A", Scan(Up)}, {SS3 + "B", Scan(Down)}, {SS3 + "C", Scan(Right)}, {SS3 + "D", Scan(Left)},
          {SS3 + "H", Scan(Home)}, {SS3 + "F", Scan(End)},
          {SS3 + "P", Scan(F1)}, {SS3 + "Q", Scan(F2)}, {SS3 + "R", Scan(F3)}, {SS3 + "S", Scan(F4)},
          {CSI + "15~", Scan(F5)}, {CSI + "17~", Scan(F6)}, {CSI + "18~", Scan(F7)}, {CSI + "19~", Scan(F8)},
          {CSI + "20~", Scan(F9)}, {CSI + "21~", Scan(F10)}, {CSI + "23~", Scan(F11)}, {CSI + "24~", Scan(F12)},
          // modifiers: m = 1 + (Shift 1 | Alt 2 | Ctrl 4)
          {CSI + "1;2P", Scan(ShiftF1)}, {CSI + "1;2S", Scan(ShiftF4)}, {CSI + "15;2~", Scan(ShiftF5)},
          {CSI + "21;2~", Scan(ShiftF10)},
          {CSI + "23;2~", Scan(ShiftF11)}, {CSI + "24;2~", Scan(ShiftF12)},
          {CSI + "1;5P", Scan(CtrlF1)}, {CSI + "15;5~", Scan(CtrlF5)}, {CSI + "21;5~", Scan(CtrlF10)},
          {CSI + "23;5~", Scan(CtrlF11)}, {CSI + "24;5~", Scan(CtrlF12)},
          {CSI + "1;3P", Scan(AltF1)}, {CSI + "21;3~", Scan(AltF10)}, {CSI + "23;3~", Scan(AltF11)},
          {CSI + "24;3~", Scan(AltF12)},
          {CSI + "1;5D", Scan(CtrlLeft)}, {CSI + "1;5C", Scan(CtrlRight)}, {CSI + "1;5H", Scan(CtrlHome)},
          {CSI + "1;5F", Scan(CtrlEnd)},
          {CSI + "6;5~", Scan(CtrlPageDown)}, {CSI + "Z", Scan(ShiftTab)},
          // precedence Alt > Ctrl > Shift
          {CSI + "1;8P", Scan(AltF1)}, {CSI + "15;7~", Scan(AltF5)}, {CSI + "15;6~", Scan(CtrlF5)},
          {CSI + "24;4~", Scan(AltF12)},
          // Shift on the grey keys gives the plain code
          {CSI + "1;2A", Scan(Up)}, {CSI + "1;2H", Scan(Home)}, {CSI + "5;2~", Scan(PageUp)},
          // combinations without a PC code
          {CSI + "5;5~", kDiscarded}, {CSI + "1;5A", kDiscarded}, {CSI + "1;3D", kDiscarded},
          {CSI + "2;5~", kDiscarded}, {CSI + "3;5~", kDiscarded}, {CSI + "1;5Z", kDiscarded},
          // the Ctrl+Break substitute, Ctrl+Shift+Del
          {CSI + "3;6~", kBreak},
      },
      "xterm-256color");
}

TEST(KeyDecoder, Vt220TildeKeysAndTmuxScreenHomeEnd) {
  ExpectDecodes(
      {
          {CSI + "1~", Scan(Home)}, {CSI + "2~", Scan(Insert)}, {CSI + "3~", Scan(Delete)}, {CSI + "4~", Scan(End)},
          {CSI + "5~", Scan(PageUp)}, {CSI + "6~", Scan(PageDown)},
          {CSI + "11~", Scan(F1)}, {CSI + "12~", Scan(F2)}, {CSI + "13~", Scan(F3)}, {CSI + "14~", Scan(F4)},
          {CSI + "1;5H", Scan(CtrlHome)}, {CSI + "4;5~", Scan(CtrlEnd)}, {CSI + "1;5~", Scan(CtrlHome)},
          {CSI + "16~", kDiscarded}, {CSI + "22~", kDiscarded},
      },
      "screen");
}

TEST(KeyDecoder, LinuxConsole) {
  ExpectDecodes(
      {
          {CSI + "[A", Scan(F1)}, {CSI + "[B", Scan(F2)}, {CSI + "[C", Scan(F3)}, {CSI + "[D", Scan(F4)},
          {CSI + "[E", Scan(F5)}, {CSI + "17~", Scan(F6)},
          // console keymaps: F13..F20 are Shift+F1..F8
          {CSI + "25~", Scan(ShiftF1)}, {CSI + "26~", Scan(ShiftF2)}, {CSI + "28~", Scan(ShiftF3)},
          {CSI + "29~", Scan(ShiftF4)},
          {CSI + "31~", Scan(ShiftF5)}, {CSI + "34~", Scan(ShiftF8)},
          {CSI + "1~", Scan(Home)}, {CSI + "4~", Scan(End)}, {CSI + "G", kDiscarded},
          {CSI + "P", kBreak},  // Pause
          {CSI + "[Z", kDiscarded},
          // Alt as an Esc prefix
          {E + "x", Scan(AltX)},
      },
      "linux");
}

TEST(KeyDecoder, Rxvt) {
  ExpectDecodes(
      {
          {CSI + "7~", Scan(Home)}, {CSI + "8~", Scan(End)}, {CSI + "11~", Scan(F1)}, {CSI + "14~", Scan(F4)},
          // 25..34 mean Shift+F3..F10 outside the Linux console
          {CSI + "25~", Scan(ShiftF3)}, {CSI + "26~", Scan(ShiftF4)}, {CSI + "28~", Scan(ShiftF5)},
          {CSI + "34~", Scan(ShiftF10)},
          {CSI + "23$", Scan(ShiftF11)}, {CSI + "24$", Scan(ShiftF12)},
          {CSI + "11^", Scan(CtrlF1)}, {CSI + "21^", Scan(CtrlF10)}, {CSI + "24^", Scan(CtrlF12)},
          {CSI + "7^", Scan(CtrlHome)}, {CSI + "8^", Scan(CtrlEnd)}, {CSI + "6^", Scan(CtrlPageDown)},
          {CSI + "5^", kDiscarded},
          {CSI + "7$", Scan(Home)}, {CSI + "25^", Scan(CtrlF3)}, {CSI + "3@", kBreak},
          {SS3 + "d", Scan(CtrlLeft)}, {SS3 + "c", Scan(CtrlRight)}, {SS3 + "a", kDiscarded},
          {CSI + "d", Scan(Left)}, {CSI + "a", Scan(Up)},
          // Alt as an Esc prefix, also before a whole sequence
          {E + CSI + "11~", Scan(AltF1)}, {E + CSI + "24~", Scan(AltF12)}, {E + CSI + "A", kDiscarded},
          {E + SS3 + "P", Scan(AltF1)}, {E + "q", Scan(AltQ)}, {E + "M", Scan(AltM)},
      },
      "rxvt-unicode-256color");
}

TEST(KeyDecoder, OlderModifierFormsAndKeypad) {
  ExpectDecodes(
      {
          {SS3 + "2P", Scan(ShiftF1)}, {SS3 + "5P", Scan(CtrlF1)}, {SS3 + "1;2P", Scan(ShiftF1)},
          {SS3 + "1;5D", Scan(CtrlLeft)},
          {SS3 + "M", Char('\r')}, {SS3 + "p", Char('0')}, {SS3 + "y", Char('9')}, {SS3 + "k", Char('+')},
          {SS3 + "n", Char('.')}, {SS3 + "E", kDiscarded},
      },
      "xterm");
}

TEST(KeyDecoder, CharactersControlsAndAlt) {
  ExpectDecodes(
      {
          {"a", Char('a')}, {"Z", Char('Z')}, {"\r", Char('\r')}, {"\n", Char('\n')}, {"\t", Char('\t')},
          {"\x7f", Char('\x08')}, {"\x08", Char('\x08')}, {std::string(1, '\0'), Scan(CtrlTwo)},
          {"\x03", Char('\x03')}, {"\x1c", Char('\x1c')}, {"\x1d", Char('\x1d')}, {"\x1a", Char('\x1a')},
          // typed UTF-8: what the PC set has becomes its code, the rest is discarded
          {"\xc3\xa9", Char('\x82')}, {"\xc3\xbc", Char('\x81')}, {"\xe2\x96\x91", Char('\xb0')},
          {"\xce\xb2", Char('\xe1')}, {"\xe2\x82\xac", kDiscarded}, {"\xf0\x9f\x98\x80", kDiscarded},
          {"\xe2\x98\xba", kDiscarded},
          // Alt: letters in either case, digits 1..7; the rest has no PC code
          {E + "a", Scan(AltA)}, {E + "A", Scan(AltA)}, {E + "z", Scan(AltZ)}, {E + "p", Scan(AltP)},
          {E + "1", Scan(AltOne)}, {E + "7", Scan(AltSeven)}, {E + "8", kDiscarded}, {E + "=", kDiscarded},
          {E + "\x7f", kDiscarded}, {E + "\r", kDiscarded}, {E + "\xc3\xa9", kDiscarded},
          // unknown complete sequences go whole
          {CSI + "?1;2c", kDiscarded}, {CSI + "99~", kDiscarded}, {CSI + "1;2 q", kDiscarded},
          {CSI + "27;5;13~", kDiscarded}, {CSI + "1;9A", kDiscarded}, {SS3 + "[", kDiscarded},
      },
      "xterm");
}

TEST(KeyDecoder, MarkedBreakCondition) {
  KeyDecoder decoder = FreshDecoder("linux");
  decoder.breakMarks = true;
  FeedKeyBytes(decoder, std::string("\xff\x00", 2), 0);
  EXPECT_EQ(Show(DecodeKey(decoder, 5)), Show(kNone));
  FeedKeyBytes(decoder, std::string("\x00" "a\xff\xff" "b", 5), 6);
  EXPECT_EQ(Show(DecodeKey(decoder, 6)), Show(kBreak));
  EXPECT_EQ(Show(DecodeKey(decoder, 6)), Show(Char('a')));
  EXPECT_EQ(Show(DecodeKey(decoder, 6)), Show(kDiscarded));  // a doubled FF is one FF, not a character
  EXPECT_EQ(Show(DecodeKey(decoder, 6)), Show(Char('b')));
}

TEST(KeyDecoder, LoneEscSettlesAfterTheDelay) {
  KeyDecoder decoder = FreshDecoder("xterm");
  FeedKeyBytes(decoder, E, 100);
  EXPECT_EQ(Show(DecodeKey(decoder, 100)), Show(kNone));
  EXPECT_EQ(MillisecondsUntilSettled(decoder, 120), kDefaultEscapeDelayMilliseconds - 20);
  EXPECT_EQ(Show(DecodeKey(decoder, 100 + kDefaultEscapeDelayMilliseconds - 1)), Show(kNone));
  EXPECT_EQ(Show(DecodeKey(decoder, 100 + kDefaultEscapeDelayMilliseconds)), Show(Char('\x1b')));
  EXPECT_EQ(MillisecondsUntilSettled(decoder, 200), -1);

  // Esc, then a sequence well after the delay: two keys, nothing swallowed.
  FeedKeyBytes(decoder, E, 1000);
  EXPECT_EQ(Show(DecodeKey(decoder, 1060)), Show(Char('\x1b')));
  FeedKeyBytes(decoder, CSI + "A", 1100);
  EXPECT_EQ(Show(DecodeKey(decoder, 1100)), Show(Scan(Up)));

  // Esc Esc is two Escs; Esc Esc and a letter is Esc and Alt with it.
  FeedKeyBytes(decoder, E + E, 2000);
  EXPECT_EQ(Show(DecodeKey(decoder, 2010)), Show(kNone));
  EXPECT_EQ(Show(DecodeKey(decoder, 2100)), Show(Char('\x1b')));
  EXPECT_EQ(Show(DecodeKey(decoder, 2100)), Show(Char('\x1b')));
  FeedKeyBytes(decoder, E + E + "b", 3000);
  EXPECT_EQ(Show(DecodeKey(decoder, 3000)), Show(Char('\x1b')));
  EXPECT_EQ(Show(DecodeKey(decoder, 3000)), Show(Scan(AltB)));
}

TEST(KeyDecoder, CutShortInputIsDiscardedNeverTyped) {
  struct Fragment {
    std::string bytes;
    Key settled;
  };
  const std::vector<Fragment> fragments = {
      {CSI + "1;", kDiscarded}, {CSI + "15", kDiscarded}, {SS3 + "1;5", kDiscarded}, {CSI + "[", kDiscarded},
      {E + E + "[1", Char('\x1b')},  // the first Esc was a key; the rest then goes as a fragment
      {"\xe2\x96", kDiscarded},        // half a UTF-8 character
      {CSI, kDiscarded},               // Alt+[ has no PC code
      {SS3, Scan(AltO)},                 // Alt+Shift+O
  };
  for (const Fragment& f : fragments) {
    KeyDecoder decoder = FreshDecoder("xterm");
    FeedKeyBytes(decoder, f.bytes, 0);
    EXPECT_EQ(Show(DecodeKey(decoder, kDefaultEscapeDelayMilliseconds - 1)), Show(kNone)) << Printable(f.bytes);
    EXPECT_EQ(Show(DecodeKey(decoder, kDefaultEscapeDelayMilliseconds)), Show(f.settled)) << Printable(f.bytes);
    while (!decoder.pending.empty()) {
      const Key rest = DecodeKey(decoder, 1000);
      EXPECT_NE(rest.kind, Key::Kind::Code) << Printable(f.bytes) << " typed " << Show(rest);
    }
    FeedKeyBytes(decoder, "x", 2000);
    EXPECT_EQ(Show(DecodeKey(decoder, 2000)), Show(Char('x'))) << Printable(f.bytes);
  }
}

TEST(KeyDecoder, SeveralKeysInOneReadComeOutInOrder) {
  KeyDecoder decoder = FreshDecoder("xterm");
  // A malformed sequence ends at the byte that cannot belong to it; that byte stays a key.
  FeedKeyBytes(decoder, "a" + CSI + "A" + E + "b" + CSI + "1;\r" + CSI + "99~" + "\xc3\xa9" + E, 0);
  const std::vector<Key> expected = {Char('a'), Scan(Up), Scan(AltB), kDiscarded, Char('\r'),
                                     kDiscarded, Char('\x82')};
  for (const Key& key : expected) EXPECT_EQ(Show(DecodeKey(decoder, 1)), Show(key));
  EXPECT_EQ(Show(DecodeKey(decoder, 1)), Show(kNone));  // the trailing Esc still waits
  EXPECT_EQ(Show(DecodeKey(decoder, 1 + kDefaultEscapeDelayMilliseconds)), Show(Char('\x1b')));
}

TEST(KeyDecoder, EscapeDelayFromTheEnvironmentValue) {
  struct DelayCase {
    const char* value;
    int expected;
  };
  for (const DelayCase& c : std::vector<DelayCase>{{nullptr, 50}, {"200", 200}, {"0", 0}, {"", 50},
                                                   {"abc", 50}, {"-5", 50}, {"20ms", 50}, {"99999", 50}}) {
    KeyDecoder decoder;
    ConfigureKeyDecoder(decoder, "xterm", c.value);
    FeedKeyBytes(decoder, E, 0);
    if (c.expected > 0) {
      EXPECT_EQ(Show(DecodeKey(decoder, c.expected - 1)), Show(kNone)) << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(Show(DecodeKey(decoder, c.expected)), Show(Char('\x1b'))) << (c.value ? c.value : "(unset)");
  }
}

// Any byte stream, in any split: decoding never hangs, every key it gives is a
// well-formed PC key, and once the escape delay has passed nothing is left
// pending. Biased toward Esc, '[', 'O', digits and ';' so that sequences and
// their broken forms are common.
TEST(KeyDecoder, ArbitraryBytesAlwaysSettleIntoWellFormedKeys) {
  static constexpr char kBytes[] = "\x1b\x1b\x1b[[O;;0123456789~$^@ABCDHFPQRSZabcdz\x7f\x08\r\xff\xc3\xa9\x80";
  const std::string alphabet = std::string(kBytes, sizeof kBytes);  // the closing NUL is one of the bytes
  PseudoRandom random{99};
  for (int round = 0; round < 300; ++round) {
    KeyDecoder decoder;
    ConfigureKeyDecoder(decoder, round % 3 == 0 ? "linux" : "xterm-256color", nullptr);
    decoder.breakMarks = round % 2 == 0;
    std::int64_t now = 1000;
    for (int burst = 0; burst < 20; ++burst) {
      std::string bytes;
      for (std::uint32_t n = 1 + random.Below(12); n > 0; --n) {
        bytes += alphabet[random.Below(std::uint32_t(alphabet.size()))];
      }
      FeedKeyBytes(decoder, bytes, now);
      now += random.Below(3) == 0 ? 100 : 1;  // sometimes the delay runs out between bursts
      for (int taken = 0;; ++taken) {
        ASSERT_LT(taken, 1000) << "decoding does not make progress";
        const Key key = DecodeKey(decoder, now);
        if (key.kind == Key::Kind::None) break;
        ASSERT_NE(key.kind, Key::Kind::EndOfInput);
        if (key.kind == Key::Kind::Code) {
          ASSERT_TRUE(key.text.size() == 1 || (key.text.size() == 2 && key.text[0] == '\0'))
              << "round " << round << ": a key of " << key.text.size() << " bytes";
        }
      }
    }
    now += 1000;
    while (DecodeKey(decoder, now).kind != Key::Kind::None) {
    }
    EXPECT_TRUE(decoder.pending.empty()) << "round " << round;
    EXPECT_EQ(MillisecondsUntilSettled(decoder, now), -1);
  }
}
