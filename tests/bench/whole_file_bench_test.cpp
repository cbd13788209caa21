// bench/whole-file-bench on a file of a few blocks, once with gawk and once
// with mawk as the `awk` it finds: each run must end well and print every
// figure of its report (how fast they are is the benchmark's business, not a
// test's). The script's awk programs are where the two awks part ways: gawk
// refuses variable names it reserves, so a name one of them takes loses the
// whole report at its last step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"

namespace {

// The awk of that name on the search path; empty when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (std::filesystem::path(folder.empty() ? "." : folder) / name).string();
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// How many lines match the pattern whole.
int MatchingLines(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex expression(pattern);
  int count = 0;
  for (const std::string& line : lines) count += std::regex_match(line, expression) ? 1 : 0;
  return count;
}

class WholeFileBench : public testing::TestWithParam<const char*> {};

TEST_P(WholeFileBench, PrintsEveryFigureOfASmallFile) {
#ifndef BINSLIDE_BENCH_BUILD_DIR
  GTEST_SKIP() << "this tree has no FFTW3f file loop (configure with -DBINSLIDE_BENCH=ON, libfftw3-dev installed)";
#else
  const std::string awkName = GetParam();
  const std::string awk = FindOnPath(awkName);
  if (awk.empty()) GTEST_SKIP() << awkName << " is not installed (Debian package " << awkName << ")";

  // The script finds `awk` on the path: a folder holding only that name,
  // first on the path, makes it this awk.
  ScratchDirectory scratch;
  const std::filesystem::path shim = scratch.path / "awk-shim";
  std::filesystem::create_directory(shim);
  std::filesystem::create_symlink(awk, shim / "awk");
  const char* path = std::getenv("PATH");
  const std::string wisdom = scratch.File("plans.wisdom");

  // env(1) sets the variables, so that PATH is replaced rather than given
  // twice. The plans are made into the scratch folder: patient planning on a
  // machine busy with tests would leave worse plans in the build folder,
  // where the benchmarks would keep using them.
  const CommandResult run = RunCommand(
      {"/usr/bin/env", "PATH=" + shim.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
       "BLOCKS=3", "RUNS=2", "TMPDIR=" + scratch.path.string(), "BINSLIDE_FFTW_WISDOM=" + wisdom,
       std::string(BINSLIDE_SOURCE_DIR) + "/bench/whole-file-bench", BINSLIDE_BENCH_BUILD_DIR},
      scratch.path.string());
  ASSERT_EQ(run.exitStatus, 0) << "with " << awk << ":\n" << run.output << run.errors;
  EXPECT_TRUE(std::filesystem::exists(wisdom)) << "the loop did not plan into BINSLIDE_FFTW_WISDOM";

  const std::vector<std::string> lines = LinesOf(run.output);
  const std::string seconds = R"([0-9]+\.[0-9]{3})";
  const std::string hundredths = R"( +[0-9]+\.[0-9]{2})";
  const std::string tenths = R"( +[0-9]+\.[0-9])";
  const struct {
    const char* figure;
    std::string pattern;
  } figures[] = {
      {"heading",
       R"(whole file: 3 blocks of 16-bit words, shift 100, best of 2 runs each, by turns \(load average )"
       R"([0-9.]+ [0-9.]+ [0-9.]+\))"},
      {"binslide row", "binslide +" + seconds + hundredths + hundredths + tenths + hundredths},
      {"loop row", "FFTW3f loop +" + seconds + hundredths + hundredths + tenths + hundredths},
      {"loop row without planning", "FFTW3f loop without planning +" + seconds + tenths},
      {"planning", R"(\(planning from the saved wisdom took [0-9]+\.[0-9]{3} ms of the best loop run\))"},
      {"headline ratio", R"(ratio binslide / FFTW3f loop, planning left out: [0-9]+\.[0-9]{2} \(target .*\))"},
      {"ratio with planning", R"(ratio with the planning: [0-9]+\.[0-9]{2})"},
      {"peak memory", R"(binslide peak resident memory: [0-9]+\.[0-9]{2} MiB \(target at most 8\): (met|NOT met))"},
      {"closeness", R"(FFTW3f loop output against binslide's: [0-9.]+ % of the words equal, .*)"},
  };
  for (const auto& expected : figures) {
    EXPECT_EQ(MatchingLines(lines, expected.pattern), 1)
        << "with " << awk << ": the " << expected.figure << " (" << expected.pattern << ") in\n"
        << run.output << run.errors;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(BothAwks, WholeFileBench, testing::Values("gawk", "mawk"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
