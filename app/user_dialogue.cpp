// The two screens of questions that fill the job settings.
// Divisions: the banner; the first screen (input, word length, skip);
// the second screen (output, restore key, summary, shift, closing lines).
#include "app/user_dialogue.h"

#include <array>
#include <string>
#include <string_view>

#include "codec/word_lengths.h"
#include "runtime/console/answer_editor.h"
#include "runtime/console/code_page_437.h"
#include "runtime/numeric_conversions.h"

namespace {

// ---------------------------------------------------------------- banner

constexpr std::array<std::string_view, 19> kBanner = {
    "",
    "  Waveband Slider V1.0",
    "  Answers end with Enter; the Y/N question takes one key, without Enter.",
    "",
    "     This program employs FFT/IFFT algorithms to adjust the frequency component",
    "  of a sampled audio file without changing the length or sampling rate.  This",
    "  is an extremely math intensive procedure and the use of a math co-processor,",
    "  486 DX, or better processor is recommended.  However, these accessories are",
    "  not required for the functioning of this program.",
    "",
    "     In an effort to make this program as small and as compatible as possible,",
    "  no proprietary audio file formats are recognized.  This program will accept",
    "  any raw sampled data stream in 2, 4, 8, or 16-bit format.  File headers are",
    "  ignored, but you are given the option of skipping the first n bytes of data",
    "  in the file.  You may also opt to have those bits restored at the end of the",
    "  process, otherwise you will have to use another program to reconstruct the",
    "  file header.",
    "",
    "",
};

constexpr std::string_view kBlankedQuestion =
    "                                                            ";  // 60 blanks
static_assert(kBlankedQuestion.size() == 60);

void ShowBanner(TextConsole& console) {
  SetTextMode(console, 0);
  SetColors(console, 7, 1);
  ClearScreen(console);
  MoveCursor(console, 1, 1, 0);
  for (std::string_view line : kBanner) PrintLine(console, line);
}

// ---------------------------------------------------------------- first screen

// The name of the file an answer names. Typed at a terminal, the answer holds
// PC codes decoded from the terminal's UTF-8, so the file is opened under the
// UTF-8 spelling of those codes. A script's bytes are taken as they stand, so
// a script names its files in the system's own spelling.
std::string FileNameOf(const TextConsole& console, const std::string& answer) {
  return console.inputIsTerminal ? PcTextToUtf8(answer) : answer;
}

// Asks on the given row until the answer is accepted. A number that does not
// fit 16 bits ends the run inside RoundToInt16 instead of asking again.
// The offset is added in double precision and the sum stored as a double
// before the rounding: an answer just below a half plus 1 can land on an
// exact half in double (0.49999999999999994 + 1 is 1.5, which then rounds to
// 2), where the unrounded extended sum would round down to 1.
template <typename Accept>
Int16 AskNumber(TextConsole& console, int row, std::string_view prompt, Double offset, Accept&& accepted) {
  for (;;) {
    MoveCursor(console, row, 1);
    const std::string answer = ReadAnswer(console, prompt);
    const Double withOffset = SumInDouble(ParseNumber(answer), offset);
    const Int16 value = RoundToInt16(withOffset);
    if (accepted(value)) return value;
  }
}

void AskInputFile(TextConsole& console, FileChannels& files, JobSettings& settings) {
  settings.inputName = ReadAnswer(console, " Input file: ");
  settings.inputChannel = LowestFreeChannel(files);
  OpenBinary(files, FileNameOf(console, settings.inputName), settings.inputChannel);
}

void AskWordLength(TextConsole& console, JobSettings& settings) {
  const std::string prompt = " What is the data-word length of this file? (" + WordLengthList(", or ") + " bit): ";
  settings.wordBits = AskNumber(console, 21, prompt, 0.0,
                                [](Int16 bits) { return IsWordLength(bits); });
}

void AskSkip(TextConsole& console, JobSettings& settings) {
  // The 1 is added before the rounding, so the range test is on the position.
  settings.firstDataPosition =
      AskNumber(console, 22, " How many bytes do you want to skip? (0 - 1023): ", 1.0,
                [](Int16 position) { return position >= 1 && position <= 1024; });
}

// ---------------------------------------------------------------- second screen

void AskOutputFile(TextConsole& console, FileChannels& files, JobSettings& settings) {
  ClearScreen(console);
  PrintLine(console, "");
  settings.outputName = ReadAnswer(console, " Output file: ");
  settings.outputChannel = LowestFreeChannel(files);
  OpenBinary(files, FileNameOf(console, settings.outputName), settings.outputChannel);
}

// Y or N, without Enter and without echo; every other key is ignored.
void AskRestoreHeader(TextConsole& console, JobSettings& settings) {
  PrintText(console, " Do you want to restore skipped bytes to output file? (Y/N):");
  MoveCursor(console, 3, 61, 1);
  std::string answer;
  while (answer != "Y" && answer != "N") {
    answer = WaitForKey(console);
    if (answer.size() == 1 && answer[0] >= 'a' && answer[0] <= 'z') answer[0] = char(answer[0] - 'a' + 'A');
  }
  MoveCursor(console, 3, 1, 0);
  settings.restoreHeader = answer == "Y";
  PrintLine(console, kBlankedQuestion);
}

void ShowBlockSummary(TextConsole& console, FileChannels& files, JobSettings& settings) {
  settings.blockBytes = BlockBytes(settings.wordBits);
  PrintText(console, " File will be processed in");
  PrintNumber(console, settings.blockBytes);
  PrintLine(console, "byte blocks.");
  settings.blockCount = BlockCount(FileLength(files, settings.inputChannel), settings.blockBytes);
  PrintText(console, " File length is");
  PrintNumber(console, settings.blockCount);
  PrintLine(console, "block(s).");
  PrintLine(console, "");
}

void AskShift(TextConsole& console, JobSettings& settings) {
  settings.shift =
      AskNumber(console, 7, " Input file frequency adjust (-2047 to 2047 Cycles Per Block): ", 0.0,
                [](Int16 shift) { return shift >= -2047 && shift <= 2047; });
}

void ShowClosingLines(TextConsole& console, const JobSettings& settings) {
  PrintLine(console, kBlankedQuestion);
  PrintLine(console, " Transforming data from " + settings.inputName + " to " + settings.outputName);
  PrintLine(console, "");
  PrintLine(console, " Initializing Cooley-Tukey Radix-4 3BF FFT/IFFT algorithm...");
}

}  // namespace

void RunUserDialogue(TextConsole& console, FileChannels& files, JobSettings& settings) {
  ShowBanner(console);
  AskInputFile(console, files, settings);
  AskWordLength(console, settings);
  AskSkip(console, settings);
  AskOutputFile(console, files, settings);
  AskRestoreHeader(console, settings);
  ShowBlockSummary(console, files, settings);
  AskShift(console, settings);
  ShowClosingLines(console, settings);
}
