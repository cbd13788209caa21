// Whole writes to a descriptor, safe in a signal handler.
#include "runtime/descriptor_writes.h"

#include <cerrno>

#include "runtime/system_calls.h"

bool WriteAllBytes(int fd, const char* bytes, std::size_t length, WhenFull whenFull) {
  while (length > 0) {
    const ssize_t n = SystemConsoleWrite(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : 0;
    if (error == EINTR) continue;
    if ((error == EAGAIN || error == EWOULDBLOCK) && whenFull == WhenFull::Wait) {
      // Someone else made the descriptor non-blocking; wait until it drains.
      pollfd watch{fd, POLLOUT, 0};
      if (SystemConsolePoll(&watch, 1, 1000) <= 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}
