/*
 * Inspects the process's own descriptors through /proc/self/fd and positioned reads, keeping no
 * state between calls.
 */
#include "tests/support/descriptor_probes.h"

#include <dirent.h>
#include <unistd.h>

int OpenDescriptorCount() {
  int count = 0;
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  while (const dirent* entry = ::readdir(directory)) count += entry->d_name[0] != '.';
  ::closedir(directory);
  return count - 1;  // the directory's own
}

std::string ReadWholeDescriptor(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    // A failed read ends the loop just as end of file does, returning the bytes gathered so far.
    if (n <= 0) return text;
    text.append(buffer, std::size_t(n));
    at += n;
  }
}
