// The block loop's own cost per 16-bit block, one read per block against
// reading ahead, on files in the page cache: its file side alone (the input
// block handed out, the block written), and the whole loop with the
// arithmetic, which shows whether the larger read-ahead memory costs the
// transforms anything. The argument is the blocks read per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/block_pipeline.h"
#include "spectral/twiddle_tables.h"

namespace {

constexpr Int16 kWordBits = 16;
constexpr std::int64_t kBlocks = 256;  // 2 MiB of input

std::string ScratchFile(const char* stem) {
  std::string name = std::string("/tmp/binslide-") + stem + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) std::abort();
  ::close(fd);
  return name;
}

// Input and output opened on channels 1 and 2 as the dialogue opens them.
struct LoopFiles {
  FileChannels files;
  JobSettings settings;
  std::string input = ScratchFile("loop-in");
  std::string output = ScratchFile("loop-out");
  LoopFiles() {
    OpenBinary(files, input, 1);
    OpenBinary(files, output, 2);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBlocks) * 8192);
    std::uint32_t seed = 31u;
    for (auto& byte : bytes) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(seed >> 24);
    }
    WriteBytes(files, 1, 1, bytes);
    settings.inputChannel = 1;
    settings.outputChannel = 2;
    settings.wordBits = kWordBits;
    settings.blockBytes = BlockBytes(kWordBits);
    // Whole blocks only, so that every pass reads the same way.
    settings.blockCount = kBlocks;
    settings.shift = 100;
  }
  ~LoopFiles() {
    CloseAll(files);
    ::unlink(input.c_str());
    ::unlink(output.c_str());
  }
};

void FileSideOfTheLoop(benchmark::State& state) {
  LoopFiles loop;
  BlockStorage storage;
  const auto blocksPerRead = static_cast<std::size_t>(state.range(0));
  PrepareBlockFiles(loop.settings, loop.files, storage, blocksPerRead);
  std::int64_t blockIndex = 0;
  for (auto _ : state) {
    if (blockIndex == kBlocks) {
      PrepareBlockFiles(loop.settings, loop.files, storage, blocksPerRead);
      SetPosition(loop.files, 2, 1);
      blockIndex = 0;
    }
    const auto block = NextInputBlock(loop.settings, loop.files, storage.input, storage.blockBuffer,
                                      kBlocks - blockIndex);
    benchmark::DoNotOptimize(block.data());
    WriteBytes(loop.files, 2, std::nullopt, storage.blockBuffer);
    ++blockIndex;
  }
}
BENCHMARK(FileSideOfTheLoop)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// Time per block of the whole loop over kBlocks blocks.
void WholeLoop(benchmark::State& state) {
  LoopFiles loop;
  TwiddleTables tables;
  FillTwiddleTables(kTransformPoints, tables.cosine, tables.sine);
  SpectrumBuffers spectrum;
  BlockStorage storage;
  const auto blocksPerRead = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    PrepareBlockFiles(loop.settings, loop.files, storage, blocksPerRead);
    SetPosition(loop.files, 2, 1);
    ProcessAllBlocks(loop.settings, loop.files, spectrum, tables, storage, [](std::int64_t) {});
  }
  state.counters["per_block"] = benchmark::Counter(double(state.iterations()) * double(kBlocks),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WholeLoop)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
