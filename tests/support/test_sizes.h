// The sizes of the slow tests. Each test does its full work unless its
// environment says less: ctest sets the smaller sizes in the trees where the
// full work would not fit a test's time budget (cmake/TestLimits.cmake), and
// `make soak` sets larger ones.
#pragma once

#include <cstdio>
#include <cstdlib>

// The count the environment variable NAME holds, or `full` when it is unset
// or empty. A value that is not a whole number of at least 1 is a mistake in
// the settings, and stops the test program rather than testing nothing.
inline int TestSize(const char* name, int full) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return full;
  char* end = nullptr;
  const long count = std::strtol(value, &end, 10);
  if (*end != '\0' || count < 1 || count > 100000000) {
    std::fprintf(stderr, "%s=%s is not a count of at least 1\n", name, value);
    std::abort();
  }
  return static_cast<int>(count);
}
