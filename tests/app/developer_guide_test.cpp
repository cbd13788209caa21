// The developer guide against the tree: every file and folder it names
// exists, every function, type or test it names is in the sources, so that
// its map and its checklists for a new instruction set, word length, file
// format or architecture cannot quietly point at what was moved or renamed.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

namespace {

// What the guide writes in `backticks`, outside its fenced blocks.
std::vector<std::string> QuotedNames(const std::string& text) {
  std::vector<std::string> names;
  bool fenced = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    static const std::regex quoted("`([^`]+)`");
    for (auto m = std::sregex_iterator(line.begin(), line.end(), quoted); m != std::sregex_iterator(); ++m) {
      names.push_back((*m)[1].str());
    }
  }
  return names;
}

// Whether a path of the tree, or any path a * in it matches, exists.
bool TreeHas(const std::string& path) {
  const std::filesystem::path top = BINSLIDE_SOURCE_DIR;
  if (path.find('*') == std::string::npos) return std::filesystem::exists(top / path);
  const std::filesystem::path folder = top / std::filesystem::path(path).parent_path();
  if (!std::filesystem::is_directory(folder)) return false;
  const std::string pattern = std::filesystem::path(path).filename().string();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (::fnmatch(pattern.c_str(), entry.path().filename().c_str(), 0) == 0) return true;
  }
  return false;
}

// Every source, script and build file of the tree, and the base names of all.
struct Sources {
  std::string text;
  std::set<std::string> fileNames;
};

Sources ReadSources() {
  Sources sources;
  const std::filesystem::path top = BINSLIDE_SOURCE_DIR;
  const std::set<std::string> sourceKinds = {".cpp", ".h", ".inc", ".cmake", ".txt", ""};
  for (const char* folder : {"app", "bench", "cmake", "codec", "companion", "fuzz", "runtime", "spectral", "tests",
                             "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
      if (!entry.is_regular_file()) continue;
      sources.fileNames.insert(entry.path().filename().string());
      if (entry.path().string().find("/corpus/") != std::string::npos) continue;
      if (sourceKinds.count(entry.path().extension().string()) == 0) continue;
      sources.text += ReadText(entry.path().string());
      sources.text += '\n';
    }
  }
  sources.text += ReadSourceFile("CMakeLists.txt") + ReadSourceFile("Makefile");
  return sources;
}

bool HasWord(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    const bool startsWord = at == 0 || !part(text[at - 1]);
    const bool endsWord = at + word.size() == text.size() || !part(text[at + word.size()]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace

TEST(DeveloperGuide, NamesOnlyFilesAndFunctionsThatExist) {
  const std::string guide = ReadSourceFile("doc/developer-guide.md");
  ASSERT_FALSE(guide.empty());
  const Sources sources = ReadSources();
  const std::regex treePath(R"((\.ci|app|bench|cmake|codec|companion|debian|doc|fuzz|runtime|spectral|tests|tools)(/[A-Za-z0-9_.*-]+)+/?)");
  const std::regex fileName(R"([A-Za-z0-9_*-]+\.(cpp|h|inc|md|cmake|1))");
  const std::regex identifier(R"([A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*(::[A-Za-z][A-Za-z0-9]*)?)");
  const std::regex testName(R"(([A-Z][A-Za-z0-9]*)\.([A-Z][A-Za-z0-9]*))");
  // The words the guide quotes that are not the program's (a library's, a
  // tool's); everything else of the shapes above must be in the tree.
  const std::set<std::string> notOurs = {"Highway"};
  int paths = 0, functions = 0, tests = 0;
  std::vector<std::string> missing;
  for (std::string name : QuotedNames(guide)) {
    if (name.ends_with("()")) name.resize(name.size() - 2);
    std::smatch parts;
    if (std::regex_match(name, treePath)) {
      ++paths;
      if (!TreeHas(name)) missing.push_back("file " + name);
    } else if (std::regex_match(name, fileName)) {
      ++paths;
      bool found = sources.fileNames.count(name) > 0;
      if (name.find('*') != std::string::npos) {
        for (const std::string& file : sources.fileNames) found = found || ::fnmatch(name.c_str(), file.c_str(), 0) == 0;
      }
      if (!found) missing.push_back("file " + name);
    } else if (std::regex_match(name, parts, testName)) {
      ++tests;
      // TEST(Suite, Name), TEST_F and TEST_P alike.
      if (!HasWord(sources.text, parts[1].str() + ", " + parts[2].str())) missing.push_back("test " + name);
    } else if (std::regex_match(name, identifier) && notOurs.count(name) == 0) {
      ++functions;
      const std::string last = name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1);
      if (!HasWord(sources.text, last)) missing.push_back("name " + name);
    }
  }
  EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
  // The guide's map and checklists name many of each: a guide read wrong
  // would find none and pass.
  EXPECT_GT(paths, 50);
  EXPECT_GT(functions, 50);
  EXPECT_GT(tests, 3);
}
