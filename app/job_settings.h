// The record of one run's settings: the dialogue's answers, the two open
// channels, and the two values derived from them (block size and count).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/numeric_types.h"

struct JobSettings {
  std::string inputName;
  Int16 inputChannel = 0;
  Int16 wordBits = 0;           // 2, 4, 8 or 16
  Int16 firstDataPosition = 1;  // header bytes to skip + 1, 1..1024
  std::string outputName;
  Int16 outputChannel = 0;
  bool restoreHeader = false;
  Int16 blockBytes = 0;         // BlockBytes(wordBits): 1024, 2048, 4096 or 8192
  // Widened from 16 bits: a 16-bit count cannot describe inputs of 32767
  // blocks or more, and any file the file system holds is processed.
  std::int64_t blockCount = 0;
  Int16 shift = 0;              // -2047..2047 bins ("Cycles Per Block")
};

// (inputLength \ blockBytes) + 1. The header is not subtracted and the + 1 is
// always added, so the last block is usually only partly backed by the file.
std::int64_t BlockCount(std::int64_t inputLength, Int16 blockBytes);
