// The calls of system_calls.h, passed straight on to the system. Kept out of
// line in their own file so that a test build can put other definitions in
// their place at link time; the program pays one direct call for each.
#include "runtime/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

int SystemOpen(const char* path, int flags) { return ::open(path, flags); }
int SystemCreate(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CREAT, mode); }
ssize_t SystemRead(int fd, void* bytes, std::size_t size, off_t offset) { return ::pread(fd, bytes, size, offset); }
ssize_t SystemWrite(int fd, const void* bytes, std::size_t size, off_t offset) {
  return ::pwrite(fd, bytes, size, offset);
}
int SystemStat(int fd, struct stat* status) { return ::fstat(fd, status); }
int SystemTruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int SystemClose(int fd) { return ::close(fd); }
ssize_t SystemConsoleWrite(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int SystemConsolePoll(pollfd* watch, nfds_t count, int timeoutMilliseconds) {
  return ::poll(watch, count, timeoutMilliseconds);
}
ssize_t SystemStreamRead(int fd, void* bytes, std::size_t size) { return ::read(fd, bytes, size); }
