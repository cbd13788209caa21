// The package build runs the tests without those that need a terminal (a
// pseudo-terminal or tmux), which a build environment need not have:
// debian/rules lists them by pattern. A new terminal test that the list
// misses fails the package build on a builder without a pty, so every test
// in a file that uses the terminal harnesses is held against the list here.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

namespace {

// The patterns of debian/rules' terminal_tests, one per line of its value.
std::vector<std::regex> PackageTerminalPatterns() {
  const std::string rules = ReadSourceFile("debian/rules");
  const std::size_t start = rules.find("terminal_tests = ");
  EXPECT_NE(start, std::string::npos) << "debian/rules lists no terminal_tests";
  std::vector<std::regex> patterns;
  if (start == std::string::npos) return patterns;
  std::size_t line = start + std::string("terminal_tests = ").size();
  while (true) {
    const std::size_t end = rules.find('\n', line);
    std::string text = rules.substr(line, end - line);
    const bool continued = !text.empty() && text.back() == '\\';
    if (continued) text.pop_back();
    const std::size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    if (first != std::string::npos) patterns.emplace_back(text.substr(first, last - first + 1));
    if (!continued || end == std::string::npos) break;
    line = end + 1;
  }
  return patterns;
}

// Suite.Name of every TEST, TEST_F and TEST_P in the test files that include
// the pty or tmux harness (a parameterised test's ctest name adds a prefix
// and a parameter, which the patterns allow for at the suite).
std::vector<std::string> TerminalTestNames() {
  const std::regex harness("#include \"tests/support/(pty_terminal|tmux_session)\\.h\"");
  const std::regex test("\\bTEST(_F|_P)?\\((\\w+), *(\\w+)\\)");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(BINSLIDE_SOURCE_DIR) + "/tests")) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || !path.ends_with("_test.cpp") || path.find("/tests/support/") != std::string::npos) {
      continue;
    }
    const std::string text = ReadText(path);
    if (!std::regex_search(text, harness)) continue;
    for (std::sregex_iterator it(text.begin(), text.end(), test), end; it != end; ++it) {
      names.push_back((*it)[2].str() + "." + (*it)[3].str());
    }
  }
  return names;
}

}  // namespace

TEST(PackageTestSelection, EveryTerminalTestIsLeftOutOfThePackageBuild) {
  const std::vector<std::regex> patterns = PackageTerminalPatterns();
  ASSERT_FALSE(patterns.empty());
  const std::vector<std::string> names = TerminalTestNames();
  ASSERT_FALSE(names.empty()) << "no test file uses the terminal harnesses";
  for (const std::string& name : names) {
    bool matched = false;
    for (const std::regex& pattern : patterns) matched = matched || std::regex_search(name, pattern);
    EXPECT_TRUE(matched) << name << " needs a terminal, and debian/rules' terminal_tests does not leave it out";
  }
}
