// Failures halfway through the block loop: a read refused inside a block and
// a disk that fills inside a block end the loop at that block, after the
// blocks before it were shown and written, and leave the output as far as it
// got. Any change to how the loop reads or writes (several blocks per call,
// say) must keep these outcomes.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/block_pipeline.h"
#include "codec/word_lengths.h"
#include "runtime/run_time_errors.h"
#include "spectral/twiddle_tables.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

struct Job {
  std::string input;
  std::string output;
  Int16 wordBits = 8;
  std::optional<std::int64_t> blockCount;   // otherwise from the input's length
  std::optional<std::int64_t> inputStart;   // where the blocks are read from instead
  std::optional<rlim_t> fileSizeLimit;      // while the blocks are processed
};

struct Outcome {
  std::vector<std::int64_t> blocksShown;
  int error = 0;  // the run-time error raised, 0 for none
  std::vector<std::uint8_t> output;
};

// The file-size limit for the blocks; writes beyond it fail with EFBIG
// ("Disk full") instead of a signal.
struct FileSizeLimit {
  rlimit saved{};
  explicit FileSizeLimit(std::optional<rlim_t> bytes) {
    if (!bytes) return;
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit limit{*bytes, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    active = true;
  }
  ~FileSizeLimit() {
    if (active) setrlimit(RLIMIT_FSIZE, &saved);
  }
  bool active = false;
};

Outcome RunBlocks(const Job& job) {
  static const TwiddleTables tables = [] {
    TwiddleTables filled;
    FillTwiddleTables(kTransformPoints, filled.cosine, filled.sine);
    return filled;
  }();
  // The engine the program would choose on this machine.
  static BlockEngine engine = [] {
    BlockEngine chosen;
    if (CreateBlockEngine(chosen, FastestEngineKind())) PrepareBlockEngine(chosen, tables);
    return chosen;
  }();
  SpectrumBuffers spectrum;
  FileChannels files;
  JobSettings settings;
  settings.inputChannel = 1;
  OpenBinary(files, job.input, 1);
  settings.outputChannel = 2;
  OpenBinary(files, job.output, 2);
  settings.wordBits = job.wordBits;
  settings.blockBytes = BlockBytes(job.wordBits);
  settings.blockCount = job.blockCount.value_or(BlockCount(FileLength(files, 1), settings.blockBytes));
  settings.shift = 21;

  BlockStorage storage;
  Outcome outcome;
  PrepareBlockFiles(settings, files, storage);
  if (job.inputStart) SetPosition(files, 1, *job.inputStart);
  {
    const FileSizeLimit limit(job.fileSizeLimit);
    outcome.error = ErrorNumberRaisedBy([&] {
      ProcessAllBlocks(settings, files, spectrum, tables, engine, storage,
                       [&](std::int64_t blockIndex) { outcome.blocksShown.push_back(blockIndex); });
    });
  }
  CloseAllAtEnd(files);
  outcome.output = ReadWholeFile(job.output);
  return outcome;
}

std::vector<std::int64_t> Indices(std::int64_t count) {
  std::vector<std::int64_t> indices;
  for (std::int64_t b = 0; b < count; ++b) indices.push_back(b);
  return indices;
}

// An input whose bytes lie in this process's memory, read through
// /proc/self/mem: the content's pages are backed by a memory file and the page
// after them is not, so a read that reaches that page stops there and the
// next read is refused with EIO, as a failing disk refuses.
struct MemoryWithAFaultyEnd {
  int memoryFile = -1;
  std::size_t mapped = 0;
  std::uint8_t* bytes = nullptr;
  explicit MemoryWithAFaultyEnd(const std::vector<std::uint8_t>& content) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t backed = (content.size() + page - 1) / page * page;
    mapped = backed + page;
    memoryFile = ::memfd_create("binslide-test", 0);
    if (memoryFile < 0 || ::ftruncate(memoryFile, static_cast<off_t>(backed)) != 0) return;
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFile, 0);
    if (at == MAP_FAILED) return;
    bytes = static_cast<std::uint8_t*>(at);
    std::copy(content.begin(), content.end(), bytes);
  }
  ~MemoryWithAFaultyEnd() {
    if (bytes) ::munmap(bytes, mapped);
    if (memoryFile >= 0) ::close(memoryFile);
  }
  std::int64_t Position() const { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(bytes)) + 1; }
};

}  // namespace

TEST(BlockFailures, FailureHalfwayEndsAtItsBlockWithTheBlocksBeforeWritten) {
  ScratchDirectory scratch;
  const std::size_t block16 = 8192;
  const auto content = PseudoRandomBytes(10 * block16, 7);
  Job complete;
  complete.wordBits = 16;
  complete.input = scratch.File("in.raw");
  complete.output = scratch.File("complete.raw");
  WriteWholeFile(complete.input, content);
  WriteWholeFile(complete.output, {});
  const Outcome withoutFailure = RunBlocks(complete);
  ASSERT_EQ(withoutFailure.error, 0);
  struct Case {
    const char* what;
    std::size_t backedBytes;             // bytes readable before the refusal, for a read error
    std::optional<rlim_t> fileSizeLimit;  // for a full disk
    int expectedError;
    std::int64_t expectedBlocksShown;
    std::size_t expectedOutputBytes;
  };
  const Case cases[] = {
      // The read of block 5 gets half a block, then the refusal.
      {"read refused inside block 5", 5 * block16 + block16 / 2, std::nullopt, ErrorNumber::DeviceIOError, 6,
       5 * block16},
      {"read refused from the first byte", 0, std::nullopt, ErrorNumber::DeviceIOError, 1, 0},
      // The write of block 3 places half a block, then the medium is full.
      {"disk full inside block 3", 0, 3 * block16 + block16 / 2, ErrorNumber::DiskFull, 4,
       3 * block16 + block16 / 2},
  };
  const bool memoryReadable = ::access("/proc/self/mem", R_OK) == 0;
  for (const Case& c : cases) {
    if (!c.fileSizeLimit && !memoryReadable) continue;  // reported below
    Job job = complete;
    job.output = scratch.File("out.raw");
    job.fileSizeLimit = c.fileSizeLimit;
    std::optional<MemoryWithAFaultyEnd> memory;
    if (!c.fileSizeLimit) {
      memory.emplace(std::vector<std::uint8_t>(content.begin(), content.begin() + std::ptrdiff_t(c.backedBytes)));
      ASSERT_NE(memory->bytes, nullptr) << "no memory file";
      job.input = "/proc/self/mem";
      job.inputStart = memory->Position();
      job.blockCount = 9;
    }
    WriteWholeFile(job.output, {});
    const Outcome outcome = RunBlocks(job);
    EXPECT_EQ(outcome.error, c.expectedError) << c.what;
    EXPECT_EQ(outcome.blocksShown, Indices(c.expectedBlocksShown)) << c.what;
    ASSERT_EQ(outcome.output.size(), c.expectedOutputBytes) << c.what;
    // What was written is what the run without a failure writes there.
    EXPECT_TRUE(std::equal(outcome.output.begin(), outcome.output.end(), withoutFailure.output.begin())) << c.what;
  }
  if (!memoryReadable) GTEST_SKIP() << "/proc/self/mem cannot be read here: the read failures were not tried";
}
