// The benchmark scripts under both awks a Debian system may have, gawk and
// mawk (each made the `awk` on the path): bench/whole-file-bench on files of
// a few blocks of every word length must end well and print every figure of
// its report, the FFTW3f loop's output close to binslide's at every length
// (how fast they are is the benchmark's business, not a test's), and tools/bench-ratios
// must read a run's JSON and print its tables with the right arithmetic.
// gawk refuses variable names it keeps for itself, so a name taken by it
// loses a script's whole report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The words of each line (runs of blanks split them), so that a table's
// rows compare without their column widths.
std::vector<std::vector<std::string>> WordsOfLines(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : LinesOf(text)) {
    std::stringstream stream(line);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) words.push_back(word);
    rows.push_back(words);
  }
  return rows;
}

// A folder in the scratch directory holding only `awk`, a link to the awk
// of that name, and the search path with that folder first; empty when that
// awk is not installed.
std::string PathWithAwk(const ScratchDirectory& scratch, const std::string& awkName) {
  const std::string awk = FindOnPath(awkName);
  if (awk.empty()) return {};
  const std::filesystem::path shim = scratch.path / "awk-shim";
  std::filesystem::create_directory(shim);
  std::filesystem::create_symlink(awk, shim / "awk");
  const char* path = std::getenv("PATH");
  return shim.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// ---------------------------------------------------------------- whole-file-bench

// The build folder holding the program, the FFTW3f file loop and the word
// comparison; null in a tree built without the loop.
#ifdef BINSLIDE_BENCH_BUILD_DIR
constexpr const char* kBenchBuildDir = BINSLIDE_BENCH_BUILD_DIR;
#else
constexpr const char* kBenchBuildDir = nullptr;
#endif

class WholeFileBench : public testing::TestWithParam<const char*> {};

// The share of equal words and the largest difference of the loop's output
// against binslide's are the only check that the loop's words are the
// program's where a mistake made both ways, reading and writing, cancels
// out (a nibble order swapped, a wrong centre): with it the outputs differ
// in most words.
TEST_P(WholeFileBench, PrintsEveryFigureOfSmallFilesOfEveryWordLength) {
  if (kBenchBuildDir == nullptr) {
    GTEST_SKIP() << "this tree has no FFTW3f file loop (configure with -DBINSLIDE_BENCH=ON, libfftw3-dev installed)";
  }
  const std::string awk = GetParam();
  ScratchDirectory scratch;
  const std::string path = PathWithAwk(scratch, awk);
  if (path.empty()) GTEST_SKIP() << awk << " is not installed (Debian package " << awk << ")";
  if (::access("/usr/bin/time", X_OK) != 0) {
    GTEST_SKIP() << "no /usr/bin/time (Debian package time), which the script needs";
  }
  const std::string wisdom = scratch.File("plans.wisdom");

  // env(1) sets the variables, so that PATH is replaced rather than given
  // twice. The plans are made into the scratch folder: patient planning on a
  // machine busy with tests would leave worse plans in the build folder,
  // where the benchmarks would keep using them.
  const CommandResult run = RunCommand(
      {"/usr/bin/env", "PATH=" + path, "WORDS=2 4 8 16",
       "BLOCKS=3", "RUNS=2", "TMPDIR=" + scratch.path.string(), "BINSLIDE_FFTW_WISDOM=" + wisdom,
       "BINSLIDE_ENGINE=portable",
       std::string(BINSLIDE_SOURCE_DIR) + "/bench/whole-file-bench", kBenchBuildDir},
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
      {"engine", "binslide's engine: portable"},
      {"table heading",
       R"(whole file per word length: 3 blocks, shift 100, best of 2 runs each, by turns \(load average )"
       R"([0-9.]+ [0-9.]+ [0-9.]+\))"},
      {"heading of the last word length",
       R"(whole file: 3 blocks of 16-bit words, shift 100, best of 2 runs each, by turns \(load average )"
       R"([0-9.]+ [0-9.]+ [0-9.]+\))"},
      {"binslide row", "binslide +" + seconds + hundredths + hundredths + tenths + hundredths},
      {"loop row", "FFTW3f loop +" + seconds + hundredths + hundredths + tenths + hundredths},
      {"loop row without planning", "FFTW3f loop without planning +" + seconds + tenths},
      {"planning", R"(\(planning from the saved wisdom took [0-9]+\.[0-9]{3} ms of the best loop run\))"},
      {"headline ratio", R"(ratio binslide / FFTW3f loop, planning left out: [0-9]+\.[0-9]{2} \(target .*\))"},
      {"ratio with planning", R"(ratio with the planning: [0-9]+\.[0-9]{2})"},
      {"peak memory", R"(binslide peak resident memory: [0-9]+\.[0-9]{2} MiB \(target at most 8\): (met|NOT met))"},
      {"closeness", R"(FFTW3f loop output against binslide's: [0-9.]+ % of the words equal, .* of 65536)"},
  };
  for (const auto& expected : figures) {
    EXPECT_EQ(MatchingLines(lines, expected.pattern), 1)
        << "with " << awk << ": the " << expected.figure << " (" << expected.pattern << ") in\n"
        << run.output << run.errors;
  }

  // One row per word length, in the order asked for: bits, file MiB, both
  // times, both ratios, both peaks, then the closeness. On random words the
  // loop's output differs from binslide's in about 0.3 % of the 16-bit words
  // (far fewer of the shorter ones), never by more than one step; the block
  // of zeros behind the end, a quarter of these files, adds about 3 % of
  // its 16-bit words. A loop that takes its words otherwise than binslide
  // differs in most of them.
  const std::regex row(R"( *([0-9]+) +[0-9]+\.[0-9] +[0-9]+\.[0-9]{3} +[0-9]+\.[0-9]{3}( +[0-9]+\.[0-9]{2}){4} +)"
                       R"(([0-9]+\.[0-9]{4}) %  ([0-9]+) of ([0-9]+))");
  std::vector<int> rowBits;
  for (const std::string& line : lines) {
    std::smatch match;
    if (!std::regex_match(line, match, row)) continue;
    const int bits = std::stoi(match[1].str());
    rowBits.push_back(bits);
    EXPECT_GE(std::stod(match[3].str()), 95.0) << bits << "-bit words, with " << awk << ":\n" << run.output;
    EXPECT_LE(std::stoi(match[4].str()), 1) << bits << "-bit words, with " << awk << ":\n" << run.output;
    EXPECT_EQ(match[5].str(), std::to_string(1 << bits)) << line;
  }
  EXPECT_EQ(rowBits, (std::vector<int>{2, 4, 8, 16})) << "with " << awk << ":\n" << run.output;
}

// A word length binslide does not take ends the script before any file is
// made, whichever place in the list it has.
TEST(WholeFileBenchWords, RefusesALengthBinslideDoesNotTake) {
  if (kBenchBuildDir == nullptr) {
    GTEST_SKIP() << "this tree has no FFTW3f file loop (configure with -DBINSLIDE_BENCH=ON, libfftw3-dev installed)";
  }
  if (::access("/usr/bin/time", X_OK) != 0) {
    GTEST_SKIP() << "no /usr/bin/time (Debian package time), which the script needs";
  }
  ScratchDirectory scratch;
  for (const char* words : {"2 12", " ", "16 8x"}) {
    const CommandResult run = RunCommand(
        {"/usr/bin/env", std::string("WORDS=") + words, "BLOCKS=3", "TMPDIR=" + scratch.path.string(),
         "BINSLIDE_FFTW_WISDOM=" + scratch.File("plans.wisdom"),
         std::string(BINSLIDE_SOURCE_DIR) + "/bench/whole-file-bench", kBenchBuildDir},
        scratch.path.string());
    EXPECT_NE(run.exitStatus, 0) << "WORDS=\"" << words << "\":\n" << run.output;
    EXPECT_NE(run.errors.find("WORDS"), std::string::npos) << "WORDS=\"" << words << "\": " << run.errors;
    EXPECT_EQ(run.output.find("generating"), std::string::npos) << "WORDS=\"" << words << "\":\n" << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.File("plans.wisdom"))) << "planned before refusing";
}

INSTANTIATE_TEST_SUITE_P(BothAwks, WholeFileBench, testing::Values("gawk", "mawk"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---------------------------------------------------------------- bench-ratios

// One entry of a run as Google Benchmark writes it to JSON (one key a line,
// which is all the script relies on); error non-empty for a benchmark that
// reported an error instead of a figure.
struct BenchEntry {
  std::string name;
  double cpuTime;
  const char* unit = "us";
  const char* runType = "iteration";
  std::string error = {};
};

std::string RunJson(const std::vector<BenchEntry>& entries) {
  std::ostringstream json;
  json << "{\n  \"context\": {\n    \"date\": \"today\",\n    \"num_cpus\": 1\n  },\n  \"benchmarks\": [\n";
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const BenchEntry& e = entries[k];
    json << "    {\n      \"name\": \"" << e.name << "\",\n      \"run_name\": \"" << e.name
         << "\",\n      \"run_type\": \"" << e.runType << "\",\n      \"iterations\": 1000,\n";
    if (!e.error.empty()) {
      json << "      \"error_occurred\": true,\n      \"error_message\": \"" << e.error << "\",\n";
    }
    json << "      \"real_time\": " << e.cpuTime << ",\n      \"cpu_time\": " << e.cpuTime
         << ",\n      \"time_unit\": \"" << e.unit << "\"\n    }" << (k + 1 < entries.size() ? "," : "") << "\n";
  }
  json << "  ]\n}\n";
  return json.str();
}

// The words of the one row whose first word is name, after it, joined by
// blanks; empty when there is no such row or more than one.
std::string TextOfRow(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
  std::string text;
  int found = 0;
  for (const auto& row : rows) {
    if (row.empty() || row[0] != name) continue;
    ++found;
    text.clear();
    for (std::size_t k = 1; k < row.size(); ++k) text += (k > 1 ? " " : "") + row[k];
  }
  return found == 1 ? text : "";
}

// The numbers of that row in order, each word that holds one giving it
// ("16.00" 16, "17%)" 17); the row's name is not read.
std::vector<double> NumbersOfRow(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
  std::vector<double> numbers;
  const std::regex number("[0-9]+(\\.[0-9]+)?");
  std::stringstream words(TextOfRow(rows, name));
  std::string word;
  while (words >> word) {
    std::smatch match;
    if (std::regex_search(word, match, number)) numbers.push_back(std::stod(match.str()));
  }
  return numbers;
}

// Whether wanted appears in numbers in its order, to a hundredth, other
// numbers allowed between.
bool InOrder(const std::vector<double>& numbers, const std::vector<double>& wanted) {
  std::size_t next = 0;
  for (const double n : numbers) {
    if (next < wanted.size() && std::abs(n - wanted[next]) < 0.005) ++next;
  }
  return next == wanted.size();
}

class BenchRatios : public testing::TestWithParam<const char*> {};

// Figures chosen so that every printed number is known, and the checks
// below hold what matters of each table (which figure, which arithmetic,
// which reason), not its layout: the yardstick's
// fastest repetition is 8 us (its mean aggregate, 1 us, must be ignored);
// each step of the 16-bit AVX-512 block, the copies taken off, adds up to 14
// us against a whole block of 16; the forward transform's prefixes less the
// copy give passes of 1, 1, 1 and 3 us. The portable engine runs the plain
// codec, whose figures differ from the vector codec's, so its 16-bit steps
// (1, 15 and 3 us against a whole block of 40) show which codec the table
// took; it also has the shift and inverse in one call (16 us, 15.5 less the
// copy), which takes the place of the shift (0.5) and the inverse (16); its
// inverse prefixes give passes of 4 us each. NEON, which
// this build lacks, and the extended engine, which the run leaves out, must
// each say so in every table.
TEST_P(BenchRatios, PrintsEachTableFromTheRun) {
  const std::string awk = GetParam();
  ScratchDirectory scratch;
  const std::string path = PathWithAwk(scratch, awk);
  if (path.empty()) GTEST_SKIP() << awk << " is not installed (Debian package " << awk << ")";
  const std::string json = scratch.File("bench.json");
  std::ofstream(json) << RunJson({
      {"FftwYardstick_WholeBlock", 8.5},
      {"FftwYardstick_WholeBlock", 8.0},
      {"FftwYardstick_WholeBlock_mean", 1.0, "us", "aggregate"},
      {"WholeBlock_Avx512/16", 16000, "ns"},
      {"WholeBlock_Avx512/8", 12.0},
      {"WholeBlock_Avx2/16", 0, "us", "iteration", "this processor lacks AVX2 or FMA"},
      {"WholeBlock_Odd/16", 1.0, "ms"},
      {"VectorDecodeRealPartOneBlock/16", 500, "ns"},
      {"ForwardOfReal_Avx512", 6.25},
      {"RealPartCopy", 250, "ns"},
      {"Shift/37", 0.5},
      {"InverseToReal_Avx512", 6.5},
      {"BlockCopy", 0.5},
      {"VectorEncodeOneBlock/16", 1.0},
      {"PassPrefix_Avx512_ForwardOfReal/1", 1.25},
      {"PassPrefix_Avx512_ForwardOfReal/2", 2.25},
      {"PassPrefix_Avx512_ForwardOfReal/3", 3.25},
      {"PassPrefix_Avx512_ForwardOfReal/4", 6.25},
      {"WholeBlock_Neon/16", 0, "us", "iteration", "this build has no NEON engine (arm64 only)"},
      {"PassPrefix_Neon_ForwardOfReal/4", 0, "us", "iteration", "this build has no NEON engine (arm64 only)"},
      {"WholeBlock_Portable/16", 40.0},
      {"DecodeOneBlock/16", 1.0},
      {"ForwardOfReal_Portable", 15.25},
      {"InverseToReal_Portable", 16.5},
      {"ShiftAndInverseToReal_Portable", 16.0},
      {"EncodeOneBlock/16", 3.0},
      {"PassPrefix_Portable_InverseToReal/1", 4.5},
      {"PassPrefix_Portable_InverseToReal/2", 8.5},
      {"PassPrefix_Portable_InverseToReal/3", 12.5},
      {"PassPrefix_Portable_InverseToReal/4", 16.5},
  });

  const CommandResult run = RunCommand(
      {"/usr/bin/env", "PATH=" + path, std::string(BINSLIDE_SOURCE_DIR) + "/tools/bench-ratios", json},
      scratch.path.string());
  ASSERT_EQ(run.exitStatus, 0) << "with " << awk << ":\n" << run.output << run.errors;
  using Words = std::vector<std::string>;
  const std::vector<Words> rows = WordsOfLines(run.output);
  const auto failure = [&] { return "with " + awk + ":\n" + run.output + run.errors; };

  // The yardstick is its fastest repetition, the aggregate left out.
  EXPECT_EQ(MatchingLines(LinesOf(run.output), ".*yardstick.*FftwYardstick_WholeBlock.*[^0-9.]8\\.00 us.*"), 1)
      << failure();
  // Each row's figures, in the order its table gives them (other columns
  // may come between): the whole blocks in us whatever the unit, in
  // yardsticks and against the 16-bit block; the steps of a block, their sum,
  // the whole and the rest (the portable engine's shift inside its inverse,
  // so not counted again); the passes with their shares and the whole.
  const struct {
    const char* row;
    std::vector<double> figures;
  } figures[] = {
      {"WholeBlock_Avx512/16", {16, 2}},
      {"WholeBlock_Avx512/8", {12, 1.5, 0.75}},
      {"WholeBlock_Odd/16", {1000, 125}},
      {"WholeBlock_Portable/16", {40, 5}},
      {"Avx512/16", {0.5, 6, 0.5, 6, 1, 14, 16, 2}},
      {"Portable/16", {1, 15, 15.5, 3, 34.5, 40, 5.5}},
      {"Avx512/ForwardOfReal", {1, 17, 1, 17, 1, 17, 3, 50, 6}},
      {"Portable/InverseToReal", {4, 25, 4, 25, 4, 25, 4, 25, 16}},
  };
  for (const auto& expected : figures) {
    const std::vector<double> numbers = NumbersOfRow(rows, expected.row);
    EXPECT_TRUE(InOrder(numbers, expected.figures))
        << expected.row << ": " << testing::PrintToString(numbers) << "\n" << failure();
  }
  // A figure the benchmark refused says why; one the run does not hold says
  // so, in every table.
  const struct {
    const char* row;
    const char* says;
  } words[] = {
      {"WholeBlock_Avx2/16", "this processor lacks AVX2 or FMA"},
      {"Avx2", "this processor lacks AVX2 or FMA"},
      {"WholeBlock_Neon/16", "this build has no NEON engine (arm64 only)"},
      {"Neon", "this build has no NEON engine (arm64 only)"},
      {"Neon/ForwardOfReal", "this build has no NEON engine (arm64 only)"},
      {"WholeBlock_Neon/8", "not in this run"},
      {"WholeBlock_Portable/8", "not in this run"},
      {"Extended", "not in this run"},
      {"Avx512/8", "VectorDecodeRealPartOneBlock/8 not in this run"},
      {"Portable/8", "not in this run"},
      {"Neon/InverseToReal", "not in this run"},
      {"Portable/ForwardOfReal", "not in this run"},
  };
  for (const auto& expected : words) {
    EXPECT_NE(TextOfRow(rows, expected.row).find(expected.says), std::string::npos)
        << expected.row << ": " << TextOfRow(rows, expected.row) << "\n" << failure();
  }
  // A transform without its prefixes has one row, saying that it is not in
  // this run, and no row of zeros beside it.
  for (const char* engineRow : {"Avx2/ForwardOfReal", "Avx2/InverseToReal", "Avx512/InverseToReal"}) {
    EXPECT_EQ(std::count(rows.begin(), rows.end(), Words{engineRow, "not", "in", "this", "run"}), 1)
        << "with " << awk << ":\n" << run.output;
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const Words& r) { return !r.empty() && r[0] == engineRow; }),
              1)
        << "with " << awk << ":\n" << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(BothAwks, BenchRatios, testing::Values("gawk", "mawk"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
