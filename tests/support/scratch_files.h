// A scratch directory per test, removed afterwards, whole-file helpers, and
// reproducible file content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ScratchDirectory {
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::string File(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

// count bytes from a fixed linear congruential sequence: the same seed gives
// the same bytes on every machine.
std::vector<std::uint8_t> PseudoRandomBytes(std::size_t count, std::uint32_t seed);
