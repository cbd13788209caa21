// The input side of the block loop: the blocks of the input in order, each
// exactly the bytes that the loop's own read of that one block would give at
// that moment, fetched several blocks per system call where that can change
// nothing, and one block per read everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/job_settings.h"
#include "runtime/file_channels.h"

// How much is read per call when reading ahead: 8 blocks of 16-bit words,
// 64 of 2-bit words.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

struct BlockInput {
  std::size_t blocksPerRead = 1;        // 1: every block read on its own
  std::vector<std::uint8_t> readAhead;  // room for blocksPerRead blocks, taken once
  std::size_t next = 0;                 // the first block in readAhead not handed out yet
  std::size_t ready = 0;                // whole blocks read ahead and not handed out yet
  std::int64_t blocksReadAhead = 0;     // blocks handed out from the read-ahead so far
};

// Takes the memory for reading blocksPerRead blocks at a time (at least 1).
void PrepareBlockInput(BlockInput& input, Int16 blockBytes, std::size_t blocksPerRead);

// The next block of the input, blocksLeft counting it and the blocks after it.
// The input channel ends where the one-block read would have left it. When a
// block comes from blockBuffer (read on its own, with every failure and the
// zeros past the end of the file), the span is blockBuffer itself; otherwise
// it lies in the read-ahead memory. Raises what ReadBytes raises.
std::span<const std::uint8_t> NextInputBlock(const JobSettings& settings, FileChannels& files,
                                             BlockInput& input, std::span<std::uint8_t> blockBuffer,
                                             std::int64_t blocksLeft);
