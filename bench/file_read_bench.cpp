// What the file side of the block loop costs per block, against a file in
// the page cache: ReadBytes of one block per call, as the loop reads, or of
// several blocks per call, as a loop reading ahead would, for the smallest
// and the largest block; and WriteBytes of one block over an existing file.
// Set beside the whole-block figures, they bound what reading ahead can win.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/file_channels.h"

namespace {

constexpr std::int64_t kFileBytes = 16 << 20;

// A scratch file of kFileBytes bytes, opened on channel 1, removed at the end.
struct ScratchChannel {
  FileChannels files;
  std::string path;
  ScratchChannel() {
    char name[] = "/tmp/binslide-read-bench.XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    path = name;
    OpenBinary(files, path, 1);
    const std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
    for (std::int64_t at = 0; at < kFileBytes; at += std::int64_t(chunk.size())) {
      WriteBytes(files, 1, std::nullopt, chunk);
    }
  }
  ~ScratchChannel() {
    CloseAll(files);
    ::unlink(path.c_str());
  }
};

// Arguments: block bytes, blocks per call. Time is per block.
void BlockRead(benchmark::State& state) {
  const auto blockBytes = static_cast<std::size_t>(state.range(0));
  const auto blocksPerCall = static_cast<std::size_t>(state.range(1));
  ScratchChannel scratch;
  std::vector<std::uint8_t> buffer(blockBytes * blocksPerCall);
  const std::int64_t lastStart = kFileBytes - std::int64_t(buffer.size());
  std::int64_t position = 0;
  for (auto _ : state) {
    if (position > lastStart) position = 0;
    ReadBytes(scratch.files, 1, position + 1, buffer);
    position += std::int64_t(buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  // One iteration reads blocksPerCall blocks: seconds per block (1.2u = 1.2 us).
  state.counters["per_block"] = benchmark::Counter(double(state.iterations()) * double(blocksPerCall),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BlockRead)
    ->ArgsProduct({{1024, 8192}, {1, 4, 16}})
    ->Unit(benchmark::kMicrosecond);

// Argument: block bytes. Overwrites an existing file in place, one block per call.
void BlockWrite(benchmark::State& state) {
  const auto blockBytes = static_cast<std::size_t>(state.range(0));
  ScratchChannel scratch;
  const std::vector<std::uint8_t> buffer(blockBytes, 0xa5);
  const std::int64_t lastStart = kFileBytes - std::int64_t(buffer.size());
  std::int64_t position = 0;
  for (auto _ : state) {
    if (position > lastStart) position = 0;
    WriteBytes(scratch.files, 1, position + 1, buffer);
    position += std::int64_t(buffer.size());
  }
}
BENCHMARK(BlockWrite)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

}  // namespace
