// The block loop: header copy, then every block read, decoded, transformed,
// shifted, transformed back, encoded and written, with the progress line,
// then the closing lines and the final key. It ends the run (EndProgram).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/job_settings.h"
#include "runtime/console/text_console.h"
#include "runtime/file_channels.h"
#include "spectral/block_engine.h"
#include "spectral/spectrum_arrays.h"

// Storage the loop reuses for every block; created once, before the first.
struct BlockStorage {
  std::vector<std::uint8_t> blockBuffer;
  std::vector<std::uint8_t> headerBuffer;
};

// Percentage of blocks finished before block b: (100 * b) \ blockCount, 0..99.
Int16 ProgressPercent(std::int64_t blockIndex, std::int64_t blockCount);

// The part of the pipeline that decides the output bytes, without the screen,
// in two steps. First the block buffer is created, the header copied if asked
// and the input positioned behind it; then every block runs through the
// chain, beforeBlock being told each block index first. The engine chosen
// at start-up does the transforms (and, for the vector engine, the encoding).
void PrepareBlockFiles(const JobSettings& settings, FileChannels& files, BlockStorage& storage);
void ProcessAllBlocks(const JobSettings& settings, FileChannels& files, SpectrumBuffers& spectrum,
                      const TwiddleTables& tables, BlockEngine& engine, BlockStorage& storage,
                      const std::function<void(std::int64_t blockIndex)>& beforeBlock);

// The whole pipeline as the user sees it, from " Processing transform..." to
// the final key; closes every file and ends the run. Never returns.
[[noreturn]] void RunBlockPipeline(const JobSettings& settings, FileChannels& files,
                                   TextConsole& console, SpectrumBuffers& spectrum,
                                   const TwiddleTables& tables, BlockEngine& engine,
                                   BlockStorage& storage);
