// What the program's first screen must show, written out independently of
// the program's own text so that a changed character fails a test.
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
