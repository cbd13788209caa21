// Reading the input ahead against reading one block per call: the same output
// bytes, the same blocks shown and the same failure at the same place, for one
// file used as both input and output and for failures halfway through.
#include "app/block_input.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/block_pipeline.h"
#include "runtime/run_time_errors.h"
#include "spectral/twiddle_tables.h"
#include "tests/support/scratch_files.h"

namespace {

struct Job {
  std::string input;
  std::string output;
  Int16 wordBits = 8;
  Int16 firstDataPosition = 1;
  bool restoreHeader = false;
  std::optional<std::int64_t> blockCount;   // otherwise from the input's length
  std::optional<std::int64_t> inputStart;   // where the blocks are read from instead
  std::int64_t outputLead = 0;              // bytes the output starts ahead of the input
  std::optional<rlim_t> fileSizeLimit;      // for the blocks, not the header
};

struct Outcome {
  std::vector<std::int64_t> blocksShown;
  int error = 0;  // the run-time error raised, 0 for none
  std::uint_least32_t errorLine = 0;
  std::int64_t blocksReadAhead = 0;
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

Outcome RunBlocks(const Job& job, std::size_t blocksPerRead) {
  static const TwiddleTables tables = [] {
    TwiddleTables filled;
    FillTwiddleTables(kTransformPoints, filled.cosine, filled.sine);
    return filled;
  }();
  SpectrumBuffers spectrum;
  FileChannels files;
  JobSettings settings;
  settings.inputChannel = 1;
  OpenBinary(files, job.input, 1);
  settings.outputChannel = 2;
  OpenBinary(files, job.output, 2);
  settings.wordBits = job.wordBits;
  settings.firstDataPosition = job.firstDataPosition;
  settings.restoreHeader = job.restoreHeader;
  settings.blockBytes = BlockBytes(job.wordBits);
  settings.blockCount = job.blockCount.value_or(BlockCount(FileLength(files, 1), settings.blockBytes));
  settings.shift = 21;

  BlockStorage storage;
  Outcome outcome;
  PrepareBlockFiles(settings, files, storage, blocksPerRead);
  if (job.inputStart) SetPosition(files, 1, *job.inputStart);
  if (job.outputLead != 0) SetPosition(files, 2, ChannelPosition(files, 1) + job.outputLead);
  {
    const FileSizeLimit limit(job.fileSizeLimit);
    try {
      ProcessAllBlocks(settings, files, spectrum, tables, storage,
                       [&](std::int64_t blockIndex) { outcome.blocksShown.push_back(blockIndex); });
    } catch (const RunTimeError& error) {
      outcome.error = error.number;
      outcome.errorLine = error.where.line();
    }
  }
  CloseAllAtEnd(files);
  outcome.blocksReadAhead = storage.input.blocksReadAhead;
  outcome.output = ReadWholeFile(job.output);
  return outcome;
}

std::vector<std::int64_t> Indices(std::int64_t count) {
  std::vector<std::int64_t> indices;
  for (std::int64_t b = 0; b < count; ++b) indices.push_back(b);
  return indices;
}

constexpr std::size_t kManyBlocksPerRead = 16;

void ExpectSameOutcome(const Outcome& ahead, const Outcome& single, const std::string& what) {
  EXPECT_EQ(ahead.blocksShown, single.blocksShown) << what;
  EXPECT_EQ(ahead.error, single.error) << what;
  EXPECT_EQ(ahead.errorLine, single.errorLine) << what;
  EXPECT_EQ(ahead.output.size(), single.output.size()) << what;
  EXPECT_TRUE(ahead.output == single.output) << what;
  EXPECT_EQ(single.blocksReadAhead, 0) << what;
}

// An input whose bytes lie in this process's memory, read through
// /proc/self/mem: the mapping's first dataBytes bytes are backed by a memory
// file, the page after them is not, so a read that reaches that page stops
// there and the next read is refused with EIO, as a failing disk refuses.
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

// Input and output are one file: the loop writes behind (or far ahead of)
// where it reads, and in some layouts reads back bytes it wrote itself.
TEST(BlockInput, OneFileAsInputAndOutputGivesTheOneBlockBytes) {
  struct Case {
    const char* what;
    Int16 wordBits;
    std::size_t inputBytes;
    Int16 firstDataPosition;
    bool restoreHeader;
    bool throughALink;        // the output named by a hard link to the input
    double leadBlocks;        // how far the output starts ahead of the input
    bool readsBackItsOutput;  // the result differs from a separate output file
    bool readsAhead;          // some blocks come from the read-ahead
  };
  const Case cases[] = {
      {"header restored", 8, 20 * 4096 + 333, 201, true, false, 0, false, true},
      {"header not restored", 8, 20 * 4096 + 333, 201, false, false, 0, false, true},
      {"a hard link as output", 4, 30 * 2048 + 5, 1, false, true, 0, false, true},
      // The block before the last is cut short by the end of the file, so the
      // last read starts at the end, where the restored layout has just
      // written the tail of the block before.
      {"a short block before the last", 16, 100 + 12 * 8192 - 50, 101, true, false, 0, true, true},
      // The output one and a half blocks ahead: every block after the first
      // is read after a write landed on it, so nothing may be read ahead.
      {"output 1.5 blocks ahead", 8, 40 * 4096, 1, false, false, 1.5, true, false},
      // Twenty blocks ahead: reading sixteen ahead stays clear of the writes,
      // and the later blocks still read what was written there.
      {"output 20 blocks ahead", 8, 60 * 4096, 1, false, false, 20, true, true},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    const auto content = PseudoRandomBytes(c.inputBytes, 99);
    Job job;
    job.input = scratch.File("same.raw");
    job.output = c.throughALink ? scratch.File("link.raw") : job.input;
    job.wordBits = c.wordBits;
    job.firstDataPosition = c.firstDataPosition;
    job.restoreHeader = c.restoreHeader;
    job.outputLead = static_cast<std::int64_t>(c.leadBlocks * BlockBytes(c.wordBits));
    auto runOnFreshContent = [&](std::size_t blocksPerRead) {
      WriteWholeFile(job.input, content);
      if (c.throughALink) {
        std::filesystem::remove(job.output);
        std::filesystem::create_hard_link(job.input, job.output);
      }
      return RunBlocks(job, blocksPerRead);
    };
    const Outcome single = runOnFreshContent(1);
    const Outcome ahead = runOnFreshContent(kManyBlocksPerRead);
    ExpectSameOutcome(ahead, single, c.what);
    EXPECT_EQ(single.error, 0) << c.what;
    EXPECT_EQ(ahead.blocksReadAhead > 0, c.readsAhead) << c.what << ": " << ahead.blocksReadAhead;

    // The same job with a copy of the file as output: the layouts that read
    // back their own output must come out otherwise, or they test nothing.
    Job separate = job;
    separate.output = scratch.File("copy.raw");
    WriteWholeFile(job.input, content);
    WriteWholeFile(separate.output, content);
    const Outcome apart = RunBlocks(separate, 1);
    EXPECT_EQ(apart.output != single.output, c.readsBackItsOutput) << c.what;
  }
}

// A failure halfway through surfaces at the block where one read per block
// meets it, after the same blocks were shown and written, from the same line.
TEST(BlockInput, FailureHalfwayIsTheOneBlockFailure) {
  ScratchDirectory scratch;
  const std::size_t block16 = 8192;
  const auto content = PseudoRandomBytes(10 * block16, 7);
  struct Case {
    const char* what;
    std::size_t backedBytes;             // bytes readable before the refusal, for a read error
    std::optional<rlim_t> fileSizeLimit;  // for a full disk
    int expectedError;
    std::int64_t expectedBlocksShown;
    std::size_t expectedOutputBytes;
    std::int64_t expectedBlocksReadAhead;  // handed out from the read-ahead before the failure
  };
  const Case cases[] = {
      {"read refused inside block 5", 5 * block16 + block16 / 2, std::nullopt, ErrorNumber::DeviceIOError, 6,
       5 * block16, 5},
      {"read refused from the first byte", 0, std::nullopt, ErrorNumber::DeviceIOError, 1, 0, 0},
      {"disk full inside block 3", 0, 3 * block16 + block16 / 2, ErrorNumber::DiskFull, 4,
       3 * block16 + block16 / 2, 4},
  };
  const bool memoryReadable = ::access("/proc/self/mem", R_OK) == 0;
  for (const Case& c : cases) {
    if (!c.fileSizeLimit && !memoryReadable) continue;  // reported below
    Job job;
    job.wordBits = 16;
    job.output = scratch.File("out.raw");
    job.fileSizeLimit = c.fileSizeLimit;
    std::optional<MemoryWithAFaultyEnd> memory;
    if (c.fileSizeLimit) {
      job.input = scratch.File("in.raw");
      WriteWholeFile(job.input, content);
    } else {
      memory.emplace(std::vector<std::uint8_t>(content.begin(), content.begin() + std::ptrdiff_t(c.backedBytes)));
      ASSERT_NE(memory->bytes, nullptr) << "no memory file";
      job.input = "/proc/self/mem";
      job.inputStart = memory->Position();
      job.blockCount = 9;
    }
    std::vector<Outcome> outcomes;
    for (std::size_t blocksPerRead : {std::size_t{1}, kManyBlocksPerRead}) {
      WriteWholeFile(job.output, {});
      outcomes.push_back(RunBlocks(job, blocksPerRead));
    }
    const Outcome& single = outcomes[0];
    ExpectSameOutcome(outcomes[1], single, c.what);
    EXPECT_EQ(single.error, c.expectedError) << c.what;
    EXPECT_EQ(single.blocksShown, Indices(c.expectedBlocksShown)) << c.what;
    EXPECT_EQ(single.output.size(), c.expectedOutputBytes) << c.what;
    EXPECT_EQ(outcomes[1].blocksReadAhead, c.expectedBlocksReadAhead) << c.what;
  }
  if (!memoryReadable) GTEST_SKIP() << "/proc/self/mem cannot be read here: the read failures were not tried";
}
