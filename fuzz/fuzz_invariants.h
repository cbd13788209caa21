// What the fuzz targets share: a broken invariant crashes with the line that
// found it, and the count of open descriptors, which a target compares
// before and after an input to find a leaked one.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <source_location>

// A broken invariant: the line that found it, then a crash for the fuzzer.
inline void Require(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken at %s:%u\n", where.file_name(), unsigned(where.line()));
  std::abort();
}

inline int OpenDescriptors() {
  int count = 0;
  DIR* directory = ::opendir("/proc/self/fd");
  Require(directory != nullptr);
  while (const dirent* entry = ::readdir(directory)) count += entry->d_name[0] != '.';
  ::closedir(directory);
  return count;
}
