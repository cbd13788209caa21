// The two small rules every caller of the system keeps: a call interrupted by
// a signal before it did anything is made again, and a descriptor is closed
// once, whatever close reports.
#pragma once

#include <cerrno>

#include "runtime/system_calls.h"

// Makes call() again for as long as it fails with EINTR; its last result,
// with errno as that call left it. Async-signal-safe when call() is.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// Closes fd when it is open and marks it closed. Never retried: Linux has
// released the descriptor even when close reports EINTR, and closing it again
// could close one opened meanwhile. errno is kept as it was.
inline void CloseDescriptor(int& fd) {
  if (fd < 0) return;
  const int savedErrno = errno;
  SystemClose(fd);
  errno = savedErrno;
  fd = -1;
}
