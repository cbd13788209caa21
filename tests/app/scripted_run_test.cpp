// The whole program with redirected standard input and output, as a script
// would run it: the transcript, the output file, the failures and exit status.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/expected_screens.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

const std::string kSixtyBlanks(60, ' ');

// The report line of a run-time error, with any location.
std::string ReportPattern(const std::string& message) {
  return "\r\n" + message + " in module BINSLIDE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

bool EndsWithReport(const std::string& output, const std::string& message) {
  return std::regex_search(output, std::regex(ReportPattern(message) + "$"));
}

}  // namespace

TEST(ScriptedRun, TypicalRunTranscriptAndOutput) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), SteppedBytes(10000, 3));
  const auto result = RunProgramScripted("in.raw\r8\r0\rout.raw\rn100\rx", scratch.path);
  const std::string expected =
      BannerTranscript() +
      " Input file: in.raw\r\n"
      " What is the data-word length of this file? (2, 4, 8, or 16 bit): 8\r\n"
      " How many bytes do you want to skip? (0 - 1023): 0\r\n"
      "\r\n"
      " Output file: out.raw\r\n"
      " Do you want to restore skipped bytes to output file? (Y/N):" + kSixtyBlanks + "\r\n"
      " File will be processed in 4096 byte blocks.\r\n"
      " File length is 3 block(s).\r\n"
      "\r\n"
      " Input file frequency adjust (-2047 to 2047 Cycles Per Block): 100\r\n" +
      kSixtyBlanks + "\r\n"
      " Transforming data from in.raw to out.raw\r\n"
      "\r\n"
      " Initializing Cooley-Tukey Radix-4 3BF FFT/IFFT algorithm...\r\n"
      "\r\n"
      " Processing transform...\r\n"
      "\r\n"
      "   0% completed  33% completed  66% completed 100% completed\r\n"
      "\r\n"
      "\r\n"
      " Press any key to exit...\r\n"
      "\r\n";
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")).size(), 12288u);
}

TEST(ScriptedRun, ValidationLoopsAskAgainAndRoundTiesToEven) {
  struct Case {
    std::string wordAnswers;   // every answer typed for the word-length question
    std::string skipAnswers;
    std::string expectedBlockLine;
    std::size_t expectedHeader;  // bytes restored in front of the blocks
  };
  const Case cases[] = {
      {"3\r0\r32\r\r16 bit\r", "\r", " File will be processed in 8192 byte blocks.", 0},
      {"15.5\r", "1024\r-1\r2.5\r", " File will be processed in 8192 byte blocks.", 3},  // 3.5 -> 4
      {"4.5\r", "1.5\r", " File will be processed in 2048 byte blocks.", 1},             // 2.5 -> 2
      {"8.4\r", "1023\r", " File will be processed in 4096 byte blocks.", 1023},
      {"2\r", "0\r", " File will be processed in 1024 byte blocks.", 0},
      // The 1 is added in double: 0.49999999999999994 + 1 is exactly 1.5 there,
      // which rounds to 2; the same sum kept in extended would round to 1.
      {"8\r", "0.49999999999999994\r", " File will be processed in 4096 byte blocks.", 1},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    const auto input = SteppedBytes(1500, 9);
    WriteWholeFile(scratch.File("in.raw"), input);
    const auto result =
        RunProgramScripted("in.raw\r" + c.wordAnswers + c.skipAnswers + "out.raw\ry2048\r-2048\r\r\r",
                           scratch.path);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find(c.expectedBlockLine), std::string::npos) << c.wordAnswers;
    // The shift question is asked three times: 2048 and -2048 are refused, empty is 0.
    std::size_t asked = 0;
    for (std::size_t at = 0; (at = result.output.find("Cycles Per Block): ", at)) != std::string::npos; ++at) ++asked;
    EXPECT_EQ(asked, 3u) << c.wordAnswers;
    const auto output = ReadWholeFile(scratch.File("out.raw"));
    ASSERT_GE(output.size(), c.expectedHeader) << c.wordAnswers;
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + std::min(c.expectedHeader, input.size()),
                           output.begin()))
        << c.wordAnswers;
    EXPECT_EQ((output.size() - c.expectedHeader) % 1024, 0u) << c.wordAnswers;
  }
}

TEST(ScriptedRun, FailuresReportAndExitWithStatusZero) {
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"in.raw\r99999\r", "Overflow"},
      {"\r", "Bad file name or number"},
      {"no-such-directory/in.raw\r", "Path not found"},
      {"in<raw\r", "Bad file name"},
      {"in.raw\r16\r32767\r", "Overflow"},    // the skip plus 1 no longer fits
      {"in.raw\r16%\r0\r\r", "Bad file name or number"},  // an empty output name
      {"in.raw\r16.5%\r", "Type mismatch"},
      {"in.raw\r8\r", "Input past end of file"},  // the script ends in the dialogue
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    WriteWholeFile(scratch.File("in.raw"), SteppedBytes(100, 1));
    const auto result = RunProgramScripted(c.script, scratch.path);
    EXPECT_EQ(result.exitStatus, 0) << c.script;
    EXPECT_TRUE(EndsWithReport(result.output, c.message)) << c.script << "\n" << result.output;
    EXPECT_EQ(result.output.find("Hit any key"), std::string::npos) << "no pause when redirected";
  }
}

TEST(ScriptedRun, CtrlCWhileTypingEndsWithBreak) {
  ScratchDirectory scratch;
  const auto result = RunProgramScripted("ab\x03zz\r", scratch.path);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string tail = " Input file: ab*Break*";
  ASSERT_GE(result.output.size(), tail.size());
  EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
}

TEST(ScriptedRun, MissingInputIsCreatedEmptyAndGivesOneBlock) {
  ScratchDirectory scratch;
  const auto result = RunProgramScripted("new.raw\r16\r\rout.raw\rN0\r", scratch.path);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find(" File length is 1 block(s).\r\n"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(scratch.File("new.raw")).size(), 0u);
  EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")).size(), 8192u);
  // Without a final key the exhausted input ends the run normally, with no report.
  EXPECT_NE(result.output.find(" Press any key to exit...\r\n"), std::string::npos);
  EXPECT_EQ(result.output.find(" in module BINSLIDE"), std::string::npos);
}

TEST(ScriptedRun, NO87IsAnnouncedWithoutChangingTheResult) {
  struct Case {
    std::vector<std::string> environment;
    std::string expectedStart;
  };
  const Case cases[] = {
      {{}, "\r\n  Waveband Slider"},
      {{"NO87=   "}, "\r\n  Waveband Slider"},
      {{"NO87=  Software maths"}, "Software maths\r\n\r\n  Waveband Slider"},
  };
  std::vector<std::uint8_t> first;
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    WriteWholeFile(scratch.File("in.raw"), SteppedBytes(5000, 5));
    const auto result = RunProgramScripted("in.raw\r8\r\rout.raw\rn-33\rx", scratch.path, c.environment);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.rfind(c.expectedStart, 0), 0u) << result.output.substr(0, 40);
    const auto output = ReadWholeFile(scratch.File("out.raw"));
    if (first.empty()) first = output;
    EXPECT_EQ(output, first);
  }
}

// A read-only output is accepted by the dialogue; the first write ends the
// run: the header's when one is restored, else the first block's at 0 %.
TEST(ScriptedRun, ReadOnlyOutputFailsAtTheFirstWrite) {
  struct Case {
    std::string restoreKey;
    std::string expectedTail;
  };
  const std::string initializing = " Initializing Cooley-Tukey Radix-4 3BF FFT/IFFT algorithm...\r\n";
  const Case cases[] = {
      {"y", initializing},
      {"n", initializing + "\r\n Processing transform...\r\n\r\n   0% completed"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    std::filesystem::permissions(scratch.path, std::filesystem::perms::all);
    WriteWholeFile(scratch.File("in.raw"), SteppedBytes(3000, 2));
    const std::vector<std::uint8_t> oldContent = {'O', 'L', 'D'};
    WriteWholeFile(scratch.File("out.raw"), oldContent);
    std::filesystem::permissions(scratch.File("out.raw"), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
    const auto result =
        RunProgramScripted("in.raw\r8\r4\rout.raw\r" + c.restoreKey + "5\r", scratch.path, {},
                           {.asOrdinaryUser = true});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(EndsWithReport(result.output, "Path/File access error")) << result.output;
    const std::size_t report = result.output.rfind("\r\nPath/File access error");
    ASSERT_NE(report, std::string::npos) << result.output;
    const std::string beforeReport = result.output.substr(0, report);
    EXPECT_TRUE(beforeReport.ends_with(c.expectedTail)) << c.restoreKey << ":\n" << beforeReport;
    EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")), oldContent);
  }
}

// The whole transcript of a run of 301 blocks, recorded before the redirected
// output was held between changes of the percentage: every byte must stay,
// each block's progress text included (a percentage shows three or four times).
TEST(ScriptedRun, TranscriptOfALongRunKeepsEveryByte) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), SteppedBytes(300 * 1024 + 100, 7));
  const auto result = RunProgramScripted("in.raw\r2\r10\rout.raw\ry-5\rx", scratch.path);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string progress = "   0% completed   0% completed   0% completed   0% completed   1% completed";
  EXPECT_NE(result.output.find("\r\n\r\n" + progress), std::string::npos);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(result.output.data()), result.output.size());
  EXPECT_EQ(result.output.size(), 6171u);
  EXPECT_EQ(Fnv1a(bytes), 0x7909e18100fc29b3ull) << std::hex << "0x" << Fnv1a(bytes);
}

// Under a file-size limit (ulimit -f) the write that meets it fails like a
// full disk: the run reports "Disk full" instead of dying of SIGXFSZ, and the
// output is the start of what the run gives without the limit.
TEST(ScriptedRun, FileSizeLimitEndsWithDiskFull) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("in.raw"), SteppedBytes(200000, 3));
  const std::string script = "in.raw\r8\r0\rout.raw\rn100\rx";
  const auto full = RunProgramScripted(script, scratch.path);
  ASSERT_EQ(full.exitStatus, 0);
  const auto fullOutput = ReadWholeFile(scratch.File("out.raw"));
  ASSERT_EQ(fullOutput.size(), 49u * 4096);
  std::filesystem::remove(scratch.File("out.raw"));

  // 50 KiB: twelve whole blocks and part of the thirteenth fit.
  const auto limited = RunProgramScripted(script, scratch.path, {}, {.fileSizeLimit = 50 * 1024});
  EXPECT_EQ(limited.exitStatus, 0);
  EXPECT_TRUE(EndsWithReport(limited.output, "Disk full")) << limited.output.substr(limited.output.size() - 80);
  EXPECT_NE(limited.output.find("  24% completed\r\nDisk full in module"), std::string::npos);
  const auto output = ReadWholeFile(scratch.File("out.raw"));
  EXPECT_EQ(output.size(), 50u * 1024);
  EXPECT_TRUE(std::equal(output.begin(), output.end(), fullOutput.begin()));
}

// Under a 32 KiB stack limit (ulimit -s 32, in an environment as empty as
// env -i gives) both engines run a whole file, and a failing run reports as
// usual, with the same transcript and output as without the limit. The
// kernel starts the stack up to 8 KiB below its top at random, so a program
// that needs too much fails here in most runs, not in every one: each case
// runs three times.
TEST(ScriptedRun, SmallStackLimitRunsWholeAndReports) {
  struct Case {
    std::vector<std::string> environment;
    std::string script;
    std::string expectedEnd;
  };
  const std::string wholeRun = "in.raw\r16\r0\rout.raw\rn100\rx";
  const std::string overflow = "in.raw\r16\r99999\r";
  const Case cases[] = {
      {{}, wholeRun, " Press any key to exit...\r\n\r\n"},
      {{"NO87=1"}, wholeRun, " Press any key to exit...\r\n\r\n"},
      {{}, overflow, "Overflow in module BINSLIDE"},
      {{"NO87=1"}, overflow, "Overflow in module BINSLIDE"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    WriteWholeFile(scratch.File("in.raw"), SteppedBytes(20000, 3));
    // The failing dialogue ends before the output file is named.
    const auto outputBytes = [&] {
      const std::string name = scratch.File("out.raw");
      return std::filesystem::exists(name) ? ReadWholeFile(name) : std::vector<std::uint8_t>{};
    };
    const auto free = RunProgramScripted(c.script, scratch.path, c.environment, {.inheritEnvironment = false});
    ASSERT_EQ(free.exitStatus, 0);
    ASSERT_NE(free.output.find(c.expectedEnd), std::string::npos) << free.output;
    const auto freeOutput = outputBytes();
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::filesystem::remove(scratch.File("out.raw"));
      const auto limited = RunProgramScripted(c.script, scratch.path, c.environment,
                                              {.stackLimit = 32 * 1024, .inheritEnvironment = false});
      EXPECT_EQ(limited.exitStatus, 0) << c.script;
      EXPECT_EQ(limited.output, free.output) << c.script;
      EXPECT_EQ(outputBytes(), freeOutput) << c.script;
    }
  }
}
