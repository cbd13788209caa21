// The release's version is written once, in project() at the top of
// CMakeLists.txt, which gives it to the programs' --version (tested with
// each program) and to the tests as BINSLIDE_VERSION. The Debian changelog
// (its upstream part) and the title line of both manual pages are written by
// hand, so they are held to it here: a release that bumps one and forgets
// another fails here rather than in a user's hands.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/scratch_files.h"

namespace {

std::string FirstLineOfSourceFile(const std::string& relativePath) {
  const std::string text = ReadSourceFile(relativePath);
  return text.substr(0, text.find('\n'));
}

}  // namespace

TEST(ReleaseVersion, ChangelogAndManualPagesSayTheProjectsVersion) {
  const std::string version = BINSLIDE_VERSION;
  ASSERT_TRUE(std::regex_match(version, std::regex("[0-9]+(\\.[0-9]+)+"))) << version;

  // "binslide (1.0-1) unstable; urgency=medium": the upstream version, then
  // the Debian revision.
  const std::string changelogTop = FirstLineOfSourceFile("debian/changelog");
  std::smatch entry;
  ASSERT_TRUE(std::regex_search(changelogTop, entry, std::regex("^binslide \\(([^)-]+)-[0-9]+\\) ")))
      << changelogTop;
  EXPECT_EQ(entry[1].str(), version) << changelogTop;

  for (const char* page : {"doc/binslide.1", "doc/binslide-run.1"}) {
    const std::string title = FirstLineOfSourceFile(page);
    EXPECT_TRUE(title.starts_with(".TH ")) << page << ": " << title;
    EXPECT_NE(title.find("\"Waveband Slider " + version + "\""), std::string::npos) << page << ": " << title;
  }
}
