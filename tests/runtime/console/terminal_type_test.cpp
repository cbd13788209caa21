// Reading the terminal database: entries compiled by the system's own tic
// into a scratch folder, in both of its number formats, a damaged one, the
// folders searched and their order, and the entries the system ships.
#include "runtime/console/terminal_type.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

namespace {

// The environment variables the lookup reads, set for one test and put back.
class LookUpEnvironment {
 public:
  LookUpEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~LookUpEnvironment() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else ::unsetenv(kNames[i]);
    }
  }
  LookUpEnvironment(const LookUpEnvironment&) = delete;
  LookUpEnvironment& operator=(const LookUpEnvironment&) = delete;

 private:
  static constexpr const char* kNames[] = {"TERMINFO", "TERMINFO_DIRS", "HOME"};
  std::vector<std::optional<std::string>> saved_;
};

// Compiles terminfo source into folder with tic; false when tic failed.
bool Compile(const std::filesystem::path& folder, const std::string& source) {
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "source.ti").string();
  std::ofstream(file) << source;
  const std::string command = "tic -o '" + folder.string() + "' '" + file + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Entries shaped like the kinds of terminal the lookup has to tell apart.
const std::string kEntries =
    "colour-ansi|an ECMA-48 terminal with colours,\n"
    "\tcols#80, lines#25, colors#8, pairs#64,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, setaf=\\E[3%p1%dm,\n"
    "mono-ansi|an ECMA-48 terminal without colours,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,\n"
    "eight-bit-csi|cursor addressing with the one-byte CSI,\n"
    "\tcolors#16, cup=\\233%i%p1%d;%p2%dH,\n"
    "direct-colour|numbers beyond 16 bits,\n"
    "\tcolors#0x1000000, pairs#0x10000, cup=\\E[%i%p1%d;%p2%dH,\n"
    "glass|a terminal without cursor addressing,\n"
    "\tam, cols#80, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n"
    "vt52-like|cursor addressing of another kind,\n"
    "\tcols#80, lines#24, cup=\\EY%p1%' '%+%c%p2%' '%+%c,\n";

}  // namespace

TEST(TerminalType, EntriesSayWhetherTheScreenCanBeShownAndInColour) {
  LookUpEnvironment environment;
  ScratchDirectory scratch;
  ASSERT_TRUE(Compile(scratch.path, kEntries)) << "tic could not compile the entries";
  ::setenv("TERMINFO", scratch.path.c_str(), 1);

  struct Case {
    const char* term;
    bool described, placesCursor, colours;
  };
  for (const Case& c : std::vector<Case>{
           {"colour-ansi", true, true, true},
           {"mono-ansi", true, true, false},
           {"eight-bit-csi", true, true, true},
           {"direct-colour", true, true, true},
           {"glass", true, false, false},
           {"vt52-like", true, false, false},
           // No entry: what nearly every terminal in use is.
           {"no-such-terminal", false, true, true},
           {"", false, true, true},
           {nullptr, false, true, true},
           // Not a name of a file in the folder.
           {"../colour-ansi", false, true, true},
           // Never described here, yet known to place no cursor.
           {"dumb", false, false, true},
       }) {
    const TerminalType type = LookUpTerminalType(c.term);
    const std::string name = c.term != nullptr ? c.term : "(null)";
    EXPECT_EQ(type.described, c.described) << name;
    EXPECT_EQ(type.placesCursor, c.placesCursor) << name;
    EXPECT_EQ(type.colours, c.colours) << name;
  }
}

TEST(TerminalType, DamagedEntryCountsAsNoEntry) {
  LookUpEnvironment environment;
  ScratchDirectory scratch;
  ASSERT_TRUE(Compile(scratch.path / "good", kEntries));
  const std::vector<std::uint8_t> whole = ReadWholeFile((scratch.path / "good/g/glass").string());
  ASSERT_GT(whole.size(), 20u);
  ::setenv("TERMINFO", (scratch.path / "bad").c_str(), 1);
  std::filesystem::create_directories(scratch.path / "bad/g");
  const std::string damaged = (scratch.path / "bad/g/glass").string();
  // Cut short in the string table, cut short in the header, and a wrong magic.
  std::vector<std::uint8_t> wrongMagic = whole;
  wrongMagic[0] ^= 0x40;
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>(whole.begin(), whole.end() - 8), std::vector<std::uint8_t>(whole.begin(), whole.begin() + 7),
        wrongMagic}) {
    WriteWholeFile(damaged, bytes);
    const TerminalType type = LookUpTerminalType("glass");
    EXPECT_FALSE(type.described) << bytes.size() << " bytes";
    EXPECT_TRUE(type.placesCursor) << bytes.size() << " bytes";
  }
}

// TERMINFO alone when set; otherwise ~/.terminfo first, then the folders of
// TERMINFO_DIRS in order, then the system's. Each folder holds a "probe"
// entry of a different kind, so the kind found tells which folder was read.
TEST(TerminalType, FoldersAreSearchedInTheCurseLibrarysOrder) {
  LookUpEnvironment environment;
  ScratchDirectory scratch;
  const auto probe = [](const char* capabilities) { return std::string("probe|a probe,\n\t") + capabilities + ",\n"; };
  const std::string withColours = probe("colors#8, cup=\\E[%i%p1%d;%p2%dH");
  const std::string withoutColours = probe("cup=\\E[%i%p1%d;%p2%dH");
  const std::string withoutCursor = probe("am");
  ASSERT_TRUE(Compile(scratch.path / "only", withoutCursor));
  ASSERT_TRUE(Compile(scratch.path / "home/.terminfo", withoutColours));
  ASSERT_TRUE(Compile(scratch.path / "first", withColours));
  ASSERT_TRUE(Compile(scratch.path / "second", withoutCursor));
  const std::string first = (scratch.path / "first").string(), second = (scratch.path / "second").string();
  const std::string home = (scratch.path / "home").string(), empty = (scratch.path / "empty").string();

  struct Case {
    const char* what;
    std::optional<std::string> terminfo, home, dirs;
    bool described, placesCursor, colours;
  };
  for (const Case& c : std::vector<Case>{
           {"TERMINFO alone", (scratch.path / "only").string(), home, first, true, false, false},
           {"TERMINFO without the entry", empty, home, first, false, true, true},
           {"home before the list", std::nullopt, home, first, true, true, false},
           {"the list in order", std::nullopt, empty, first + ":" + second, true, true, true},
           {"the list, second folder", std::nullopt, empty, empty + ":" + second, true, false, false},
       }) {
    if (c.terminfo) ::setenv("TERMINFO", c.terminfo->c_str(), 1);
    else ::unsetenv("TERMINFO");
    ::setenv("HOME", c.home->c_str(), 1);
    ::setenv("TERMINFO_DIRS", c.dirs->c_str(), 1);
    const TerminalType type = LookUpTerminalType("probe");
    EXPECT_EQ(type.described, c.described) << c.what;
    EXPECT_EQ(type.placesCursor, c.placesCursor) << c.what;
    EXPECT_EQ(type.colours, c.colours) << c.what;
  }
}

// The entries every Debian system has (ncurses-base), read from the system's
// own folders.
TEST(TerminalType, SystemEntriesOfTheTerminalsUsersHave) {
  LookUpEnvironment environment;
  ScratchDirectory scratch;
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
  ::setenv("HOME", scratch.path.c_str(), 1);
  struct Case {
    const char* term;
    bool placesCursor, colours;
  };
  for (const Case& c : std::vector<Case>{{"dumb", false, false},
                                         {"xterm-256color", true, true},
                                         {"tmux-256color", true, true},
                                         {"screen", true, true},
                                         {"linux", true, true},
                                         {"vt100", true, false},
                                         {"xterm-mono", true, false},
                                         {"vt52", false, false}}) {
    const TerminalType type = LookUpTerminalType(c.term);
    EXPECT_TRUE(type.described) << c.term;
    EXPECT_EQ(type.placesCursor, c.placesCursor) << c.term;
    EXPECT_EQ(type.colours, c.colours) << c.term;
  }
}
