// The release's version is written once, in VERSION at the top of the tree;
// the Debian changelog (its upstream part), the title line of both manual
// pages and binslide-run --version must say the same, so that a release
// that bumps one and forgets another fails here rather than in a user's
// hands.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"

namespace {

std::string ReadSourceFile(const std::string& relativePath) {
  std::ifstream file(std::string(BINSLIDE_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

TEST(ReleaseVersion, ChangelogPagesAndVersionOptionSayWhatVersionSays) {
  const std::string version = FirstLine(ReadSourceFile("VERSION"));
  ASSERT_TRUE(std::regex_match(version, std::regex("[0-9]+(\\.[0-9]+)+"))) << "VERSION holds '" << version << "'";

  // "binslide (1.0-1) unstable; urgency=medium": the upstream version, then
  // the Debian revision.
  const std::string changelogTop = FirstLine(ReadSourceFile("debian/changelog"));
  std::smatch entry;
  ASSERT_TRUE(std::regex_search(changelogTop, entry, std::regex("^binslide \\(([^)-]+)-[0-9]+\\) ")))
      << changelogTop;
  EXPECT_EQ(entry[1].str(), version) << changelogTop;

  for (const char* page : {"doc/binslide.1", "doc/binslide-run.1"}) {
    const std::string title = FirstLine(ReadSourceFile(page));
    EXPECT_TRUE(title.starts_with(".TH ")) << page << ": " << title;
    EXPECT_NE(title.find("\"Waveband Slider " + version + "\""), std::string::npos) << page << ": " << title;
  }

  ScratchDirectory scratch;
  const CommandResult shown = RunCommand({BINSLIDE_RUN_BINARY, "--version"}, scratch.path);
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.output, "binslide-run (Waveband Slider) " + version + "\n");
}
