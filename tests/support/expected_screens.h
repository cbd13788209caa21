// What the program's screens must show, written out independently of the
// program's own text so that a changed character fails a test: the banner of
// the first screen, the questions, and the second screen of a finished run.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kBannerRows = {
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

// The banner as a redirected output carries it: every row ended by CR LF.
inline std::string BannerTranscript() {
  std::string text;
  for (const std::string& row : kBannerRows) text += row + "\r\n";
  return text;
}

// The questions as they stand on the screen before the answer (the first
// screen's rows 21 and 22, the second screen's rows 3 and 7).
inline const std::string kWordPrompt = " What is the data-word length of this file? (2, 4, 8, or 16 bit): ";
inline const std::string kSkipPrompt = " How many bytes do you want to skip? (0 - 1023): ";
inline const std::string kRestoreQuestion = " Do you want to restore skipped bytes to output file? (Y/N):";
inline const std::string kShiftPrompt = " Input file frequency adjust (-2047 to 2047 Cycles Per Block): ";

// The second screen of a run of in.raw, 8-bit words and a shift of 100, once
// the last block is done: rows 1 to 18.
inline std::vector<std::string> FinishedScreen(const std::string& outputName, const std::string& blockCount) {
  return {"",
          " Output file: " + outputName,
          "",
          " File will be processed in 4096 byte blocks.",
          " File length is " + blockCount + " block(s).",
          "",
          kShiftPrompt + "100",
          "",
          " Transforming data from in.raw to " + outputName,
          "",
          " Initializing Cooley-Tukey Radix-4 3BF FFT/IFFT algorithm...",
          "",
          " Processing transform...",
          "",
          " 100% completed",
          "",
          "",
          " Press any key to exit..."};
}
