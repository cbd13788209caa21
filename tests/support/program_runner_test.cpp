// The command runner itself: a command it starts is in the C locale whatever
// locale the test process was given, so a shell has nothing to warn about on
// the standard error the tests read.
#include "tests/support/program_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/scratch_files.h"

namespace {

// Sets one variable of the test process for the life of the object.
struct VariableForTheTest {
  VariableForTheTest(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) before = old;
    ::setenv(name, value, 1);
  }
  ~VariableForTheTest() {
    if (before) ::setenv(name, before->c_str(), 1);
    else ::unsetenv(name);
  }
  const char* name;
  std::optional<std::string> before;
};

}  // namespace

TEST(ProgramRunner, CommandsRunInTheCLocaleUnlessTheTestSetsOne) {
  ScratchDirectory scratch;
  // A locale no machine generates, as ssh forwards a client's.
  const VariableForTheTest all("LC_ALL", "xx_XX.UTF-8");
  const VariableForTheTest language("LANG", "xx_XX.UTF-8");
  const CommandResult plain = RunCommand({"/bin/bash", "-c", "echo \"$LC_ALL\""}, scratch.path);
  EXPECT_EQ(plain.output, "C\n");
  EXPECT_EQ(plain.errors, "");
  const CommandResult chosen =
      RunCommand({"/bin/bash", "-c", "echo \"$LC_ALL\""}, scratch.path, {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(chosen.output, "C.UTF-8\n");
}
