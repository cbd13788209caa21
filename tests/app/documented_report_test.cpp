// The report the README, the user guide and the manual page show for a skip
// answer of 99999 is the one the program prints. The address in it follows the source line
// that raises the error, so a change that moves that line makes this test
// fail, not the pages.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"

namespace {

const std::regex kOverflowReport("Overflow in module BINSLIDE at address ([0-9A-F]{4}:[0-9A-F]{4})");

// Every address the text shows in an Overflow report.
std::vector<std::string> OverflowAddresses(const std::string& text) {
  std::vector<std::string> addresses;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), kOverflowReport); match != std::sregex_iterator();
       ++match) {
    addresses.push_back((*match)[1].str());
  }
  return addresses;
}

}  // namespace

TEST(DocumentedReport, PagesShowTheAddressTheProgramPrintsForASkipOf99999) {
  ScratchDirectory scratch;
  const auto result = RunProgramScripted("tone.raw\r8\r99999\r", scratch.path);
  const auto printed = OverflowAddresses(result.output);
  ASSERT_EQ(printed.size(), 1u) << result.output;
  for (const char* page : {"README.md", "doc/user-guide.md", "doc/binslide.1"}) {
    const std::string text = ReadSourceFile(page);
    ASSERT_FALSE(text.empty()) << page << " not found under " << BINSLIDE_SOURCE_DIR;
    // The skip answer the pages name is the one run above.
    EXPECT_NE(text.find("99999"), std::string::npos) << page;
    const auto shown = OverflowAddresses(text);
    ASSERT_FALSE(shown.empty()) << page << " shows no Overflow report";
    for (const std::string& address : shown) EXPECT_EQ(address, printed[0]) << page;
  }
}
