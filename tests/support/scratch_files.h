// A scratch directory per test, removed afterwards, and whole-file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Ties a directory on disk to the life of one object. Copying is deleted, since two owners would
// both remove the same tree; File() only composes a path and creates nothing.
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

// The whole file as text; empty when it cannot be read (not written yet).
std::string ReadText(const std::string& name);
// The same for a file of the source tree, named from its top (doc/binslide.1).
std::string ReadSourceFile(const std::string& relativePath);
