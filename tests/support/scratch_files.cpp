// Scratch directories and whole-file helpers for the tests.
#include "tests/support/scratch_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Gives a test its own directory and moves whole files between disk and memory. The directory
// lives exactly as long as its ScratchDirectory object. ReadWholeFile and WriteWholeFile throw on
// failure, while ReadText returns an empty string.
ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "binslide-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so pattern holds the real directory name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // With an error_code, remove_all reports a failed removal there instead of throwing
  // filesystem_error out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadSourceFile(const std::string& relativePath) {
  return ReadText(std::string(BINSLIDE_SOURCE_DIR) + "/" + relativePath);
}

void WriteWholeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}
