// The figures the README, the user guide, the manual page and the packaging
// notes print about a run, where the program can give them: each is worked
// out here by a run of the program and looked for in the pages, so a change
// that moves one makes this test fail, not the pages. The pages wrap their
// lines anywhere, so they are searched with every run of blanks and line ends
// read as one blank.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

std::string PageText(const std::string& relativePath) {
  std::ifstream file(std::string(BINSLIDE_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return std::regex_replace(text.str(), std::regex("[ \t\r\n]+"), " ");
}

void ExpectPageSays(const std::string& page, const std::string& figure) {
  const std::string text = PageText(page);
  ASSERT_FALSE(text.empty()) << page << " not found under " << BINSLIDE_SOURCE_DIR;
  EXPECT_NE(text.find(figure), std::string::npos) << page << " does not say: " << figure;
}

// The block count the second screen shows, from a transcript.
int ShownBlockCount(const std::string& transcript) {
  std::smatch match;
  if (!std::regex_search(transcript, match, std::regex(" File length is (\\d+) block\\(s\\)\\."))) return -1;
  return std::stoi(match[1].str());
}

// The progress figures of a transcript before the final 100, in order.
std::vector<int> ProgressFigures(const std::string& transcript) {
  std::vector<int> figures;
  const std::regex figure(" +(\\d+)% completed");
  for (auto match = std::sregex_iterator(transcript.begin(), transcript.end(), figure); match != std::sregex_iterator();
       ++match) {
    const int value = std::stoi((*match)[1].str());
    if (value != 100) figures.push_back(value);
  }
  return figures;
}

std::size_t FileSize(const ScratchDirectory& scratch, const std::string& name) {
  return static_cast<std::size_t>(std::filesystem::file_size(scratch.File(name)));
}

constexpr std::size_t kBlock = 4096;  // bytes of a block of 8-bit words

}  // namespace

// The first example's tone: 3 s of 8-bit words at 8000 samples a second.
TEST(DocumentedFigures, TheTestTonesBlocks) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("tone.raw"), SteppedBytes(3 * 8000, 1));
  const auto run = RunProgramScripted("tone.raw\r8\r0\rout.raw\rn100\r.", scratch.path);
  ASSERT_EQ(run.exitStatus, 0);
  const int blocks = ShownBlockCount(run.output);
  ASSERT_GT(blocks, 0) << run.output;
  const std::string line = " File length is " + std::to_string(blocks) + " block(s).";
  ExpectPageSays("README.md", line);
  ExpectPageSays("doc/user-guide.md", line);
  // The autopkgtest's figures, from binslide-run on the same tone.
  const CommandResult companion =
      RunCommand({BINSLIDE_RUN_BINARY, "--bits", "8", "--shift", "100", "tone.raw", "companion.raw"}, scratch.path);
  ASSERT_EQ(companion.exitStatus, 0) << companion.errors;
  const std::size_t size = FileSize(scratch, "companion.raw");
  EXPECT_EQ(size, std::size_t(blocks) * kBlock);
  ExpectPageSays("doc/packaging.md", "(" + std::to_string(size) + " bytes, six blocks)");
  EXPECT_EQ(blocks, 6) << "the packaging notes say six blocks in words";
}

// The README's worked example: 10000 bytes of 8-bit words, no header.
TEST(DocumentedFigures, TheReadmesTenThousandBytes) {
  ScratchDirectory scratch;
  const std::size_t length = 10000;
  WriteWholeFile(scratch.File("in.raw"), SteppedBytes(length, 3));
  const auto run = RunProgramScripted("in.raw\r8\r0\rout.raw\rn100\r.", scratch.path);
  ASSERT_EQ(run.exitStatus, 0);
  const int blocks = ShownBlockCount(run.output);
  ASSERT_GT(blocks, 0) << run.output;
  const std::vector<int> figures = ProgressFigures(run.output);
  ASSERT_EQ(figures.size(), std::size_t(blocks)) << run.output;
  const std::size_t output = FileSize(scratch, "out.raw");
  const std::size_t lastBlockFromFile = length - std::size_t(blocks - 1) * kBlock;

  std::string shown;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    shown += (i == 0 ? "" : i + 1 == figures.size() ? " and " : ", ") + std::to_string(figures[i]);
  }
  ExpectPageSays("README.md", "10000 ÷ 4096 + 1 = " + std::to_string(blocks));
  ExpectPageSays("README.md", "the progress line shows " + shown + " percent");
  ExpectPageSays("README.md", "the last " + std::to_string(lastBlockFromFile) + " bytes of the file and " +
                                  std::to_string(kBlock - lastBlockFromFile) + " zero bytes");
  ExpectPageSays("README.md", "the output is " + std::to_string(blocks) + " × 4096 = " + std::to_string(output) +
                                  " bytes long");
}

// The guide's first example shows what a mistyped input name gives.
TEST(DocumentedFigures, AMistypedInputName) {
  ScratchDirectory scratch;
  const auto run = RunProgramScripted("tone.rwa\r8\r0\rout.raw\rn100\r.", scratch.path);
  ASSERT_EQ(run.exitStatus, 0);
  const int blocks = ShownBlockCount(run.output);
  ASSERT_GT(blocks, 0) << run.output;
  EXPECT_EQ(FileSize(scratch, "tone.rwa"), 0u);
  const std::string line = "File length is " + std::to_string(blocks) + " block(s).";
  ExpectPageSays("doc/user-guide.md", line);
  ExpectPageSays("doc/binslide.1", line);
  const std::size_t output = FileSize(scratch, "out.raw");
  EXPECT_EQ(output, std::size_t(blocks) * kBlock);
  ExpectPageSays("doc/user-guide.md", "the run writes one block of " + std::to_string(output) + " bytes");
}

// The guide's 8-bit WAV file: 3 s at 8000 samples a second behind a 44-byte
// header, skipped and restored.
TEST(DocumentedFigures, AnEightBitWaveFilesHeaderRestored) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("tone8.wav"), SteppedBytes(44 + 3 * 8000, 5));
  const CommandResult run = RunCommand(
      {BINSLIDE_RUN_BINARY, "--bits", "8", "--skip", "44", "--keep-header", "--shift", "100", "tone8.wav", "out8.wav"},
      scratch.path);
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  const std::size_t output = FileSize(scratch, "out8.wav");
  const std::size_t blocks = (output - 44) / kBlock;
  ExpectPageSays("doc/user-guide.md",
                 "44 + " + std::to_string(blocks) + " × 4096 = " + std::to_string(output) + " bytes");
}
