// The answer line editor: key scripts with the answer returned and the row as
// shown, answers across rows and through scrolling, the length limit, the
// break keys, and whole answers read from a redirected input.
#include "runtime/console/answer_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/run_time_errors.h"
#include "tests/support/console_fixture.h"

namespace {

// Keys as the keyboard gives them: one character, or code 0 and a scan code.
const std::string kHome = ExtendedKeyText(ScanCode::Home);
const std::string kEnd = ExtendedKeyText(ScanCode::End);
const std::string kLeft = ExtendedKeyText(ScanCode::Left);
const std::string kRight = ExtendedKeyText(ScanCode::Right);
const std::string kIns = ExtendedKeyText(ScanCode::Insert);
const std::string kDel = ExtendedKeyText(ScanCode::Delete);
const std::string kCtrlLeft = ExtendedKeyText(ScanCode::CtrlLeft);
const std::string kCtrlRight = ExtendedKeyText(ScanCode::CtrlRight);
const std::string kCtrlEnd = ExtendedKeyText(ScanCode::CtrlEnd);
// The keys from here down edit nothing: the key scripts below expect the answer to be the same as
// if they had not been typed.
const std::string kUp = ExtendedKeyText(ScanCode::Up);
const std::string kPgDn = ExtendedKeyText(ScanCode::PageDown);
const std::string kShiftTab = ExtendedKeyText(ScanCode::ShiftTab);
const std::string kAltX = ExtendedKeyText(ScanCode::AltX);
const std::string kF1 = ExtendedKeyText(ScanCode::F1);
const std::string kF12 = ExtendedKeyText(ScanCode::F12);
const std::string kShiftF1 = ExtendedKeyText(ScanCode::ShiftF1);
const std::string kCtrlHome = ExtendedKeyText(ScanCode::CtrlHome);
const std::string kCtrlPgUp = ExtendedKeyText(ScanCode::CtrlPageUp);

// A script is the keys' texts one after another; a 0 byte starts a two-byte key.
std::vector<Key> KeysOf(const std::string& script) {
  // The text "a" followed by kLeft is three bytes and becomes two keys, one of one byte and one of
  // two.
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    // The zero byte has to be looked at before the cut: taken alone, the scan code behind it would
    // count as a typed character.
    const std::size_t length = script[i] == '\0' ? 2 : 1;
    // A script can hold only keys of kind Code. A break from the keyboard or the end of the input
    // has no text here, so the tests build those keys by hand.
    keys.push_back(Key{Key::Kind::Code, script.substr(i, length)});
    i += length - 1;
  }
  return keys;
}

// Drives the editor one key at a time on the screen model, without going through ReadAnswer. The
// console belongs to the base class, which is built before the members, so the reference to its
// screen is bound to a living object.
struct AnswerEditorModel : ::testing::Test, PipedConsole {
  ScreenModel& screen = console.screen;
  AnswerLine line;

  // The screen is cleared in other colours than the answer is typed in.
  void SetUp() override {
    // The tests with a table of cases also call this by hand, because the framework runs it once
    // per test and not once per case. It resets the screen and colours; the answer line itself is
    // replaced by Start.
    SetColors(console, 7, 0);
    ClearScreen(console);
    SetColors(console, 7, 1);
  }
  // Older text is put straight into the cells and so does not move the cursor, and it keeps the
  // colours of the cleared screen. It must fit on its row, as nothing here wraps it.
  void Start(int row, int column, const std::string& alreadyShown = "") {
    for (std::size_t i = 0; i < alreadyShown.size(); ++i) {
      CellAt(screen, row, column + int(i)).code = std::uint8_t(alreadyShown[i]);
    }
    // Setting the fields directly lets a test begin in column 81, the state where column 80 is
    // filled and the wrap is still to come.
    screen.cursorRow = row;
    screen.cursorColumn = column;
    // This has to come last, because the answer begins wherever the cursor stands at the call.
    line = StartAnswerLine(console);
  }
  // Applies the keys; true when one of them ended the answer.
  bool Type(const std::string& script) {
    for (const Key& key : KeysOf(script)) {
      // Keys behind the one that ends the answer are dropped. A break or an error leaves through
      // here as an exception, and the line keeps what was typed up to then.
      if (ApplyKey(line, console, key)) return true;
    }
    return false;
  }
  std::pair<int, int> Cursor() const { return {screen.cursorRow, screen.cursorColumn}; }
  // Cutting the trailing blanks means blanks at the end of an answer have to be checked in the
  // text of the line, not on the row.
  std::string Shown(int row) { return TrimRight(RowText(screen, row)); }
};

}  // namespace

TEST_F(AnswerEditorModel, KeyScriptsOnOneRow) {
  struct Case {
    const char* what;
    // Held as a string object because extended keys contain a zero byte, which would end a plain C
    // string.
    std::string script;       // ends with Enter
    std::string answer;
    std::string shown;        // row 10 from the answer's column 5 on, trailing blanks cut
    // Characters that stood on the row before the answer began. They are not part of it: typing 3
    // over 5000 shows 3000 but returns just 3.
    std::string alreadyShown = "";
  };
  // Positions count from 0 within the answer, not in screen columns: a Tab after "ab" adds six
  // blanks to reach position 8, though the answer starts in column 5. Ctrl+Left twice from the end
  // of "one, two  three" goes to position 10 and then 5, so X replaces the t of "two". A literal
  // is split after a hex escape when the next letter is itself a hex digit, as in "\x1a" "b", or
  // the compiler would read both as one number.
  const Case cases[] = {
      {"blanks, comma and quotes are kept", "  a,\"b\"  \r", "  a,\"b\"  ", "  a,\"b\""},
      {"typing over an older answer", "3\r", "3", "3000", "5000"},
      {"Right at the end appends a blank", "ab" + kRight + "c\r", "ab c", "ab c"},
      {"Backspace at the start deletes under the cursor", "abc" + kHome + "\b\r", "bc", "bc"},
      {"Backspace closes up", "abcd" + kLeft + kLeft + "\b\r", "acd", "acd"},
      {"Backspace on an empty answer", "\b\r", "", "xyz", "xyz"},
      {"overwrite mode", "abc" + kHome + "xy\r", "xyc", "xyc"},
      {"Ins inserts", "abc" + kHome + kIns + "xy\r", "xyabc", "xyabc"},
      {"Ctrl+R inserts", "abc" + kHome + "\x12xy\r", "xyabc", "xyabc"},
      {"Ins twice is overwrite again", "abc" + kHome + kIns + kIns + "x\r", "xbc", "xbc"},
      {"a move switches insert mode off", "abcd" + kHome + kIns + "x" + kRight + "y\r", "xaycd", "xaycd"},
      {"Ctrl+J switches insert mode off", "abc" + kHome + kIns + "\nx\r", "xbc", "xbc"},
      {"Esc switches insert mode off", "abc" + kIns + "\x1bxy" + kHome + "z\r", "zy", "zy"},
      {"Del leaves insert mode on", "abcd" + kHome + kIns + kDel + "x\r", "xbcd", "xbcd"},
      {"Del at the end does nothing", "abc" + kDel + "\r", "abc", "abc"},
      {"Left at the start does nothing", kLeft + "a\r", "a", "a"},
      {"Home and End", "abc" + kHome + kEnd + "d\r", "abcd", "abcd"},
      {"Ctrl+K and Ctrl+N", "abc\x0bx\x0ey\r", "xbcy", "xbcy"},
      {"Ctrl+] and Ctrl+\\", "abc\x1d\x1dx\x1cy\r", "axcy", "axcy"},
      {"Ctrl+Left to word starts", "one, two  three" + kCtrlLeft + kCtrlLeft + "X\r", "one, Xwo  three",
       "one, Xwo  three"},
      {"Ctrl+Right to the next word", "one, two  three" + kHome + kCtrlRight + kCtrlRight + "X\r",
       "one, two  Xhree", "one, two  Xhree"},
      {"Ctrl+Right from the last word goes to the end", "ab cd" + kHome + kCtrlRight + kCtrlRight + "X\r",
       "ab cdX", "ab cdX"},
      {"Ctrl+Left skips what is no word first", "ab.,;" + kCtrlLeft + "X\r", "Xb.,;", "Xb.,;"},
      {"only letters and digits make words", "a_b9" + kCtrlLeft + "X\r", "a_X9", "a_X9"},
      {"Ctrl+B and Ctrl+F", "one two\x02\x02\x06X\r", "one Xwo", "one Xwo"},
      {"Tab to the next multiple of 8 in the answer", "ab\tx\r", "ab      x", "ab      x"},
      {"Tab at a multiple of 8 gives 8 blanks", "\tx\r", "        x", "        x"},
      {"Tab in overwrite mode blanks what it passes", "abcdefghij" + kHome + "\t\r", "        ij",
       "        ij"},
      {"Esc deletes and blanks the answer", "abcdef\x1bx\r", "x", "x"},
      {"Ctrl+U deletes and blanks the answer", "abcdef\x15x\r", "x", "x"},
      {"Ctrl+End deletes to the end", "abcdef" + kHome + kRight + kRight + kCtrlEnd + "\r", "ab", "ab"},
      {"Ctrl+E deletes to the end", "abcdef" + kHome + kRight + "\x05\r", "a", "a"},
      {"ignored keys", "a" + kF1 + "\n" + kF12 + kCtrlPgUp + "b\r", "ab", "ab"},
      {"keys that only beep", "a" + kUp + kPgDn + kShiftTab + kAltX + kShiftF1 + kCtrlHome + "\x07\x0c\x1e\x1f" + "b\r",
       "ab", "ab"},
      {"control codes kept in the answer", "a\x01\x04\x0f\x10\x11\x13\x16\x1a" "b\r",
       "a\x01\x04\x0f\x10\x11\x13\x16\x1a" "b", "a\x01\x04\x0f\x10\x11\x13\x16\x1a" "b"},
      {"Enter in the middle returns the whole answer", "abc" + kLeft + kLeft + "\r", "abc", "abc"},
  };
  for (const Case& c : cases) {
    SetUp();
    Start(10, 5, c.alreadyShown);
    EXPECT_TRUE(Type(c.script)) << c.what;
    EXPECT_EQ(line.text, c.answer) << c.what;
    // The four blanks are columns 1 to 4, left of the answer's start.
    EXPECT_EQ(Shown(10), std::string(4, ' ') + c.shown) << c.what;
    EXPECT_EQ(Cursor(), std::make_pair(11, 1)) << c.what;
    // An empty answer need not have drawn anything in column 5, so there is no colour to check.
    if (!c.answer.empty()) {
      // 0x17 is background 1 with foreground 7. A cell left over from the clearing would have
      // background 0.
      EXPECT_EQ(CellAt(screen, 10, 5).attribute, 0x17) << c.what << ": shown in the current colours";
    }
  }
}

TEST_F(AnswerEditorModel, AnswersAcrossRowsAndThroughScrolling) {
  struct Case {
    const char* what;
    int startRow, startColumn;
    std::string script;  // ends with Enter
    std::string answer;
    // Rows not listed here are not compared, so a case has to name the rows that must have been
    // blanked as well.
    std::vector<std::pair<int, std::string>> rows;  // whole rows, trailing blanks cut
    std::pair<int, int> cursor;                     // after Enter
  };
  // From column 70, eleven characters fit up to column 80, so twenty letters split into 11 and 9.
  // The 69 blanks stand for the columns before the start.
  const std::string twenty = Letters(20);
  const std::string blanks69(69, ' ');
  // Rows 1 to 24 scroll and row 25 stays put. Twenty letters from row 24, column 70 scroll once at
  // the wrap and once more at Enter, so they end on rows 22 and 23. After Home, Enter leaves from
  // the first row of the answer, which has moved to 23, so it goes to row 24 without a second
  // scroll. An answer begun on row 25 keeps its first 80 characters there and puts the rest on row
  // 24, which Enter then scrolls to 23.
  const Case cases[] = {
      {"wrapping past column 80", 10, 70, twenty + "\r", twenty,
       {{10, blanks69 + twenty.substr(0, 11)}, {11, twenty.substr(11)}, {12, ""}}, {12, 1}},
      {"Enter goes back to where the cursor stood", 10, 70, twenty + kHome + "\r", twenty,
       {{10, blanks69 + twenty.substr(0, 11)}, {11, twenty.substr(11)}}, {11, 1}},
      {"an answer that fills its row exactly", 10, 71, Letters(10) + "\r", Letters(10),
       {{10, std::string(70, ' ') + Letters(10)}, {11, ""}}, {11, 1}},
      {"a deletion closes up across the row boundary", 10, 75, Letters(10) + kHome + kDel + "\r",
       Letters(9, 'b'), {{10, std::string(74, ' ') + "bcdefg"}, {11, "hij"}}, {11, 1}},
      // Deleting several characters at once must blank every row the answer
      // left behind, including rows that now lie wholly past its end.
      {"Esc wipes an answer that wraps", 10, 14, Letters(68) + "\x1b" + "x\r", "x",
       {{10, std::string(13, ' ') + "x"}, {11, ""}}, {11, 1}},
      {"Ctrl+End from the start wipes a wrapped answer", 10, 14, Letters(150) + kHome + kCtrlEnd + "\r", "",
       {{10, ""}, {11, ""}, {12, ""}}, {11, 1}},
      {"Ctrl+E in the middle of a wrapped answer", 10, 14, Letters(150) + kHome + kRight + kRight + "\x05\r",
       "ab", {{10, std::string(13, ' ') + "ab"}, {11, ""}, {12, ""}}, {11, 1}},
      {"Backspace back over the row boundary", 10, 78, "abcde\b\b\b\r", "ab",
       {{10, std::string(77, ' ') + "ab"}, {11, ""}}, {11, 1}},
      {"a start with a wrap pending", 10, 81, "ab\r", "ab", {{10, ""}, {11, "ab"}}, {12, 1}},
      {"scrolling on the bottom row", 24, 70, twenty + "\r", twenty,
       {{22, blanks69 + twenty.substr(0, 11)}, {23, twenty.substr(11)}, {24, ""}, {25, std::string(80, 'Z')}},
       {24, 1}},
      {"editing after the answer scrolled up", 24, 70, twenty + kHome + "X\r", "X" + twenty.substr(1),
       {{23, blanks69 + "X" + twenty.substr(1, 10)}, {24, twenty.substr(11)}, {25, std::string(80, 'Z')}},
       {24, 1}},
      {"an answer on row 25 continues above it", 25, 1, Letters(85) + kHome + "X" + kEnd + "\r",
       "X" + Letters(85).substr(1), {{23, Letters(85).substr(80)}, {24, ""}, {25, "X" + Letters(80).substr(1)}},
       {24, 1}},
  };
  for (const Case& c : cases) {
    SetUp();
    // Done after SetUp, which clears the screen. The marks show whether scrolling or wiping has
    // touched the bottom row.
    for (int column = 1; column <= kScreenColumns; ++column) CellAt(screen, 25, column).code = 'Z';
    Start(c.startRow, c.startColumn);
    EXPECT_TRUE(Type(c.script)) << c.what;
    EXPECT_EQ(line.text, c.answer) << c.what;
    for (const auto& [row, text] : c.rows) EXPECT_EQ(Shown(row), text) << c.what << ", row " << row;
    EXPECT_EQ(Cursor(), c.cursor) << c.what;
  }
}

TEST_F(AnswerEditorModel, CursorFollowsTheEditingPositionAcrossRows) {
  Start(10, 78);
  Type("abcde");
  // Columns 78 to 80 take "abc" and row 11 takes "de". A position p lies at offset 77 + p, so 5
  // gives offset 82, which is the second row, column 3.
  EXPECT_EQ(Cursor(), std::make_pair(11, 3));
  Type(kLeft + kLeft);
  EXPECT_EQ(Cursor(), std::make_pair(11, 1));
  Type(kLeft);
  // Position 2 has offset 79, the last column of the first row; position 3, one key earlier, had
  // offset 80 and so began the next row.
  EXPECT_EQ(Cursor(), std::make_pair(10, 80)) << "to the end of the previous row";
  Type(kHome);
  EXPECT_EQ(Cursor(), std::make_pair(10, 78));

  // Behind a character in column 80 the cursor waits there: no row is added
  // below until a character needs it.
  SetUp();
  Start(10, 71);
  Type(Letters(10));
  EXPECT_EQ(Cursor(), std::make_pair(10, kWrapPendingColumn));
  // Counting a second row here would mean the screen could scroll for an answer that still fits on
  // one.
  EXPECT_EQ(line.rowsInUse, 1);
  Type(kLeft);
  // Moving left from the pending wrap goes onto the tenth character itself, not one before it.
  EXPECT_EQ(Cursor(), std::make_pair(10, 80));
}

// Moves and the keys that delete to the end or the whole answer return to overwriting. Del,
// Backspace, Tab, typed characters and keys that do not edit leave insert mode as it was.
TEST_F(AnswerEditorModel, WhichKeysSwitchInsertModeOff) {
  struct Case {
    std::string key;
    bool insertModeAfter;
  };
  const Case cases[] = {
      {kLeft, false},   {"\x1d", false}, {kRight, false},     {"\x1c", false}, {kHome, false},
      {"\x0b", false},  {kEnd, false},   {"\x0e", false},     {kCtrlLeft, false}, {"\x02", false},
      {kCtrlRight, false}, {"\x06", false}, {kCtrlEnd, false}, {"\x05", false}, {"\x1b", false},
      {"\x15", false},  {"\n", false},   {kDel, true},        {"\b", true},    {"\t", true},
      {"x", true},      {kUp, true},     {kF1, true},         {"\x14", true},  {"\x07", true},
  };
  for (const Case& c : cases) {
    SetUp();
    Start(10, 1);
    // Left comes before Ins because a move would switch the mode off again. It also leaves the
    // cursor on the c, so that Del has a character to delete.
    Type("abc" + kLeft + kIns + c.key);
    EXPECT_EQ(line.insertMode, c.insertModeAfter) << "key " << testing::PrintToString(c.key);
  }
}

TEST_F(AnswerEditorModel, AnswerStopsAt255Characters) {
  struct Case {
    const char* what;
    std::string script;  // typed after 255 characters, before Enter
    std::string answerEnd;
  };
  // At 255 characters a key that would lengthen the answer changes nothing, and this includes
  // Right, which elsewhere appends a blank at the end. Left goes to position 254, the last
  // character, where b replaces an a without making the answer longer.
  const Case cases[] = {
      {"the 256th character", "b", "a"},
      {"an inserted character", kHome + kIns + "b", "a"},
      {"Right at the end", kRight + "b", "a"},
      {"overwriting still works", kLeft + "b", "b"},
  };
  for (const Case& c : cases) {
    SetUp();
    // With a wrap pending on row 10, the characters fill rows 11 to 13 with 80 each and leave 15
    // for row 14.
    Start(10, 81);  // the longest an answer can reach on the screen: five rows
    Type(std::string(255, 'a') + c.script);
    ASSERT_EQ(line.text.size(), 255u) << c.what;
    EXPECT_EQ(line.text.substr(254), c.answerEnd) << c.what;
    EXPECT_EQ(Shown(14), std::string(14, 'a') + c.answerEnd) << c.what << ": the fifth row of the answer";
    // End comes first because Enter moves to the row below the cursor, and some cases leave the
    // cursor in the first row.
    EXPECT_TRUE(Type(kEnd + "\r")) << c.what;
    EXPECT_EQ(Cursor(), std::make_pair(15, 1)) << c.what;
  }
  // Tab stops at the limit too.
  SetUp();
  Start(10, 1);
  // The next multiple of 8 after 250 is 256, which would take six blanks; five reach the limit.
  Type(std::string(250, 'a') + "\t");
  EXPECT_EQ(line.text, std::string(250, 'a') + std::string(5, ' '));
}

TEST_F(AnswerEditorModel, BreakKeysEndTheProgramBehindTheAnswer) {
  struct Case {
    const char* what;
    Key breakKey;
  };
  // The same request arrives in two forms, as the character with code 3 or as a key of its own
  // kind without text, and both must end the program alike.
  const Case cases[] = {
      {"Ctrl+C", Key{Key::Kind::Code, "\x03"}},
      {"Ctrl+Break", Key{Key::Kind::Break, ""}},
  };
  for (const Case& c : cases) {
    SetUp();
    Start(10, 70);
    // Home and two overwritten letters leave the cursor at row 10, column 72, away from the end,
    // so the final position shows that the break itself moved it.
    Type("abcdefghijklmn" + kHome + "xy");  // 14 characters, to row 11 column 3
    const RunTimeError ending = EndingOf([&] { ApplyKey(line, console, c.breakKey); });
    EXPECT_EQ(ending.kind, EndingKind::Break) << c.what;
    EXPECT_EQ(line.text, "xycdefghijklmn") << c.what;
    EXPECT_EQ(Cursor(), std::make_pair(11, 4)) << c.what << ": the cursor stands behind the answer";
  }
}

// Text already typed does not count as an answer when the input runs out: the error is raised and
// "ab" is not returned.
TEST_F(AnswerEditorModel, EndOfRedirectedInputIsInputPastEndOfFile) {
  Start(10, 1);
  Type("ab");
  const RunTimeError ending = EndingOf([&] { ApplyKey(line, console, Key{Key::Kind::EndOfInput, ""}); });
  EXPECT_EQ(ending.kind, EndingKind::Error);
  EXPECT_EQ(ending.number, ErrorNumber::InputPastEndOfFile);
}

TEST_F(AnswerEditorModel, CtrlTTogglesTheFunctionKeyLine) {
  Start(10, 1);
  Type("\x14");
  EXPECT_TRUE(console.functionKeyLine);
  // The numbers stand 8 columns apart, from 1 in column 1 to 10 in column 73. Showing them must
  // leave the cursor in the answer, as the next check confirms.
  EXPECT_EQ(Shown(25), "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(Cursor(), std::make_pair(10, 1));
  Type("\x14");
  EXPECT_FALSE(console.functionKeyLine);
  EXPECT_EQ(Shown(25), "");
}

// ---------------------------------------------------------------- through ReadAnswer

TEST(AnswerEditorRedirected, AnswersEndAtCarriageReturnsAndLineFeedsAreIgnored) {
  // The first answer stops at the carriage return and leaves the line feed unread. The next call
  // meets it first and skips it, so "\n8\r" gives 8 and "\n\r" gives an empty answer.
  PipedConsole redirected("in.raw\r\n8\r\n\r");
  TextConsole& console = redirected.console;
  EXPECT_EQ(ReadAnswer(console, " Input file: "), "in.raw");
  EXPECT_EQ(ReadAnswer(console, " Bits: "), "8");
  EXPECT_EQ(ReadAnswer(console, " Skip: "), "");
  // The line ends in the output come from Enter, one for each answer; the line feeds of the input
  // are not echoed.
  EXPECT_EQ(redirected.Written(), " Input file: in.raw\r\n Bits: 8\r\n Skip: \r\n");
  EXPECT_EQ(TrimRight(RowText(console.screen, 2)), " Bits: 8");
  EXPECT_EQ(console.editorCursor, CursorShape::Hidden);
}

TEST(AnswerEditorRedirected, LineFeedOnlyInputNeverEndsAnAnswer) {
  PipedConsole redirected("abc\ndef\n");
  TextConsole& console = redirected.console;
  // Without a carriage return the reading runs on to the end of the pipe, and the two lines join
  // into one unfinished answer.
  const RunTimeError ending = EndingOf([&] { ReadAnswer(console, "? "); });
  EXPECT_EQ(ending.kind, EndingKind::Error);
  EXPECT_EQ(ending.number, ErrorNumber::InputPastEndOfFile);
  EXPECT_EQ(TrimRight(RowText(console.screen, 1)), "? abcdef");
  EXPECT_EQ(console.editorCursor, CursorShape::Hidden) << "the report must not show the editing cursor";
}

TEST(AnswerEditorRedirected, CtrlCEndsWithBreakBehindTheTypedText) {
  PipedConsole redirected("ab\x03zz\r");
  TextConsole& console = redirected.console;
  const RunTimeError ending = EndingOf([&] { ReadAnswer(console, " Input file: "); });
  EXPECT_EQ(ending.kind, EndingKind::Break);
  // Nothing behind the Ctrl+C is echoed, and no line end is written.
  EXPECT_EQ(redirected.Written(), " Input file: ab");
  // The prompt has 13 characters and the answer 2, so the cursor stands in column 16.
  EXPECT_EQ(console.screen.cursorColumn, 16);
  EXPECT_EQ(console.editorCursor, CursorShape::Hidden);
}

// A prompt too long for the rest of its row is broken at column 80 instead of being moved whole to
// the next row.
TEST(AnswerEditorRedirected, PromptIsWrittenWithoutTheLineFitRule) {
  PipedConsole redirected("x\r");
  TextConsole& console = redirected.console;
  MoveCursor(console, 5, 60);
  EXPECT_EQ(ReadAnswer(console, Letters(30)), "x");
  // Index 59 is column 60. From there 21 letters fit, and the other nine start row 6 with the
  // answer right behind them.
  EXPECT_EQ(RowText(console.screen, 5).substr(59), Letters(21));
  EXPECT_EQ(TrimRight(RowText(console.screen, 6)), Letters(30).substr(21) + "x");
  EXPECT_EQ(redirected.Written(), Letters(21) + "\r\n" + Letters(30).substr(21) + "x\r\n");
}

TEST(AnswerEditorRedirected, TerminalKeySequencesEditTheAnswer) {
  struct Case {
    const char* what;
    std::string typed;
    std::string answer;  // empty: the typing ends with a break
  };
  const Case cases[] = {
      {"Left", "ab\x1b[DX\r", "aX"},
      {"Home and Ins", "ab\x1b[H\x1b[2~X\r", "Xab"},
      {"Ctrl+PgUp has no code and is dropped", "a\x1b[5;5~b\r", "ab"},
      {"Pause is Ctrl+Break", "ab\x1b[P\r", ""},
  };
  for (const Case& c : cases) {
    // The second argument sends the bytes through the key decoder. As plain redirected input, the
    // Esc in each sequence would be a key by itself and wipe the answer.
    PipedConsole piped(c.typed, true);
    if (c.answer.empty()) {
      EXPECT_EQ(EndingOf([&] { ReadAnswer(piped.console, "? "); }).kind, EndingKind::Break) << c.what;
    } else {
      EXPECT_EQ(ReadAnswer(piped.console, "? "), c.answer) << c.what;
    }
  }
}

// Random editing from random places on the screen, the bottom rows and a
// pending wrap included: the answer stays within its limits, every character
// of it is shown where the answer says it is, and Enter returns exactly it.
TEST_F(AnswerEditorModel, RandomEditingKeepsTheAnswerAndTheScreenInStep) {
  // Enter and the break keys are left out, since either would end the answer in the middle of a
  // round.
  const std::vector<std::string> keys = {"a", "b", "7", " ", ",",  "\b",     kDel,   kLeft,    kRight, kHome,
                                         kEnd, kCtrlLeft, kCtrlRight, kCtrlEnd, "\x1b", kIns, "\t", kUp, "\x05",
                                         "\x15", "\x0b", "\x0e", "\x12", "\x1d", "\x1c"};
  // The fixed seed gives the same keys on every run, so the round number in a failure message is
  // enough to find the case again.
  PseudoRandom random{12345};
  for (int round = 0; round < 200; ++round) {
    SetUp();
    const int row = 1 + int(random.Below(25));
    // Column 81 is the start with a wrap pending.
    const int column = 1 + int(random.Below(81));
    Start(row, column);
    // A quarter of the steps type up to 90 letters at once; the others send a single key from the
    // list.
    for (int step = 0; step < 400; ++step) {
      // Long runs of typing now and then, so that answers reach the limit.
      const std::string key =
          random.Below(4) == 0 ? Letters(1 + random.Below(90)) : keys[random.Below(std::uint32_t(keys.size()))];
      ASSERT_FALSE(Type(key)) << "round " << round;
      ASSERT_LE(line.text.size(), 255u);
      // A position equal to the length is valid: the cursor then stands behind the last character.
      ASSERT_LE(line.position, int(line.text.size()));
    }
    for (std::size_t i = 0; i < line.text.size(); ++i) {
      const int offset = line.startColumn - 1 + int(i);
      // The row has to be looked up, not counted from the starting row, because scrolling moves
      // the answer up and one begun on row 25 continues on row 24. With a start in column 70,
      // index 11 has offset 80: the second entry, column 1.
      const int shownRow = line.screenRows[std::size_t(offset / kScreenColumns)];
      ASSERT_EQ(CellAt(screen, shownRow, offset % kScreenColumns + 1).code, std::uint8_t(line.text[i]))
          << "round " << round << " start " << row << "," << column << " index " << i;
    }
    // Copied before Enter, which works on the same line object and could otherwise change both
    // sides of the comparison.
    const std::string held = line.text;
    ASSERT_TRUE(Type("\r"));
    EXPECT_EQ(line.text, held);
  }
}
