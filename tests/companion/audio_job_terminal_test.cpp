// binslide-run on an audio file at a terminal: one percentage for the whole
// job, over all its channels, whether they run one after the other or side
// by side. The runs are of a stand-in for binslide that gives its progress
// figures slowly, so that each can be seen on the screen.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/pty_terminal.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

// A 16-bit stereo WAV of silence, written by hand.
std::vector<std::uint8_t> SilentStereoWav(std::uint32_t frames) {
  std::vector<std::uint8_t> wav;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) wav.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
  };
  const auto text = [&](const char* four) { wav.insert(wav.end(), four, four + 4); };
  text("RIFF");
  put(36 + frames * 4, 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(44100, 4);
  put(44100 * 4, 4);
  put(4, 2);
  put(16, 2);
  text("data");
  put(frames * 4, 4);
  wav.resize(wav.size() + frames * 4, 0);
  return wav;
}

// binslide's side of a scripted run that completes, its figures 0, 50 and 100
// 0.4 s apart; it reads its answers once it shows the processing, as binslide
// has asked every question by then. The words it is given stay as they are.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "printf '\\r\\n\\r\\n Processing transform...\\r\\n\\r\\n   0%% completed'\n"
    "cat > /dev/null\n"
    "sleep 0.4\n"
    "printf '\\r  50%% completed'\n"
    "sleep 0.4\n"
    "printf '\\r 100%% completed\\r\\n\\r\\n\\r\\n Press any key to exit...\\r\\n'\n";

int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

int FirstProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

}  // namespace

TEST(AudioJob, OnePercentageOverAllChannels) {
  struct Case {
    std::string what;
    bool oneProcessor;
    std::vector<int> figures;  // what the screen shows, in this order, before the 100 at the end
  };
  const Case cases[] = {
      {"one after the other: each channel half of the job", true, {0, 25, 50, 75}},
      // (On a machine of one processor, one after the other as well.)
      {"side by side: the channels of one wave together", false,
       Processors() > 1 ? std::vector<int>{0, 50} : std::vector<int>{0, 25, 50, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    WriteWholeFile(scratch.File("in.wav"), SilentStereoWav(5000));
    const std::string standIn = scratch.File("stand-in");
    WriteWholeFile(standIn, std::vector<std::uint8_t>(kStandIn, kStandIn + sizeof kStandIn - 1));
    ::chmod(standIn.c_str(), 0755);
    std::vector<std::string> command = {BINSLIDE_RUN_BINARY, "--shift", "1", "in.wav", "out.wav"};
    if (c.oneProcessor) command.insert(command.begin(), {"taskset", "-c", std::to_string(FirstProcessor())});
    PtyTerminal pty;
    PtyOptions options;
    options.workingDirectory = scratch.path.string();
    options.environment = {"BINSLIDE_PROGRAM=" + standIn};
    ASSERT_TRUE(StartCommandInPty(pty, command, options));
    std::vector<int> seen;
    while (!pty.ended) {
      WaitUntil(pty, [&] {
        const std::string row = RowText(pty, 1);
        return pty.ended || (row.ends_with("% completed") && (seen.empty() || std::stoi(row) != seen.back()));
      }, 10000);
      const std::string row = RowText(pty, 1);
      if (row.ends_with("% completed") && (seen.empty() || std::stoi(row) != seen.back())) seen.push_back(std::stoi(row));
    }
    EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0) << pty.waitStatus;
    // The last figure, 100, is cleared as soon as it is shown: it may come
    // and go between two looks.
    if (!seen.empty() && seen.back() == 100) seen.pop_back();
    EXPECT_EQ(seen, c.figures);
    Pump(pty);
    EXPECT_EQ(RowText(pty, 1), "");  // cleared at the end
  }
}
