// Fuzz target: a whole run of the program in this process, its standard input
// a script and its standard output captured, against files in a scratch
// folder. The first two bytes give the length of the prepared input file
// in.raw (up to 16 KiB of fixed pseudo-random bytes); the rest is the script,
// typed as it stands. Scripts that name anything outside the folder (a "/")
// are skipped, so that no run can touch a file elsewhere.
// Every run ends with exit status 0 and exactly one of: the normal end, a
// break, or one report line of an error the dialogue can meet; and it leaves
// no descriptor open.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "fuzz/fuzz_invariants.h"

namespace {

void ClearFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
}

void WriteInputFile(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = std::uint8_t(state);
  }
  FILE* file = std::fopen("in.raw", "wb");
  Require(file != nullptr);
  Require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  std::fclose(file);
}

std::string ReadBack(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    Require(n >= 0);
    if (n == 0) return text;
    text.append(buffer, std::size_t(n));
    at += n;
  }
}

// The endings a scripted dialogue can meet in a folder of its own: an error
// report, a break, the normal end after the last key or at a key question.
bool EndsAsAllowed(const std::string& transcript) {
  static const std::regex kEnding(
      "(\r\n(Overflow|Type mismatch|Bad file name or number|Bad file name|Path/File access error|"
      "Input past end of file) in module BINSLIDE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"
      "|\\*Break\\*"
      "| Press any key to exit\\.\\.\\.\r\n(\r\n)?"
      // The script ran out at the Y/N question, which ends the run as normally.
      "| \\(Y/N\\):)$");
  return std::regex_search(transcript, kEnding);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::string folder = (std::filesystem::temp_directory_path() / "binslide-fuzz-XXXXXX").string();
  Require(::mkdtemp(folder.data()) != nullptr);
  Require(::chdir(folder.c_str()) == 0);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string script(reinterpret_cast<const char*>(data + 2), size - 2);
  if (script.find('/') != std::string::npos) return 0;
  ClearFolder();
  WriteInputFile((std::size_t(data[0]) << 8 | data[1]) % (16 * 1024 + 1));

  const int descriptorsBefore = OpenDescriptors();
  const int input = ::memfd_create("script", MFD_CLOEXEC);
  const int output = ::memfd_create("transcript", MFD_CLOEXEC);
  Require(input >= 0 && output >= 0);
  Require(::pwrite(input, script.data(), script.size(), 0) == ssize_t(script.size()));
  const int status = RunProgram(input, output, nullptr, FastestEngineKind());
  const std::string transcript = ReadBack(output);
  ::close(input);
  ::close(output);

  Require(status == 0);
  Require(EndsAsAllowed(transcript));
  Require(OpenDescriptors() == descriptorsBefore);
  return 0;
}
