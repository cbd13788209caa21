// binslide's arguments: --help and --version print and exit; anything else
// is refused with a one-line usage, before the dialogue could take the
// terminal.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"

TEST(ProgramArguments, HelpVersionAndEverythingElse) {
  const std::string usage = "Usage: binslide (takes no arguments; for a command line see binslide-run --help)\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;  // "": none; else what standard output starts with
    std::string errors;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: binslide\nMove the frequency content", ""},
      {{"--version"}, 0, "binslide (Waveband Slider) " BINSLIDE_VERSION "\n", ""},
      {{"--foo"}, 2, "", usage},
      {{"-h"}, 2, "", usage},
      {{"in.raw"}, 2, "", usage},
      {{"--help", "--version"}, 2, "", usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ScratchDirectory scratch;
    std::vector<std::string> command = {BINSLIDE_BINARY};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult result = RunCommand(command, scratch.path);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_TRUE(result.output.starts_with(c.output) && (c.output.empty() == result.output.empty())) << result.output;
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path)) << "a file was made";
  }
}
