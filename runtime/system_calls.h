// The program's calls to the operating system for files and for writing to
// the console, in one place: opening, creating, reading, writing, measuring,
// emptying and closing files, the console's write and its wait for room to
// write, and the read of a stream (binslide-run's pipes and spools).
// Each has the meaning and the result of the system call it is named after.
// The program is linked with system_calls.cpp, which only passes each call on;
// the tests link their own definitions instead, which can make any call fail,
// move only part of its bytes or be interrupted.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// open(path, flags) of an existing file.
int SystemOpen(const char* path, int flags);
// open(path, flags | O_CREAT, mode) of a file that is missing.
int SystemCreate(const char* path, int flags, mode_t mode);
ssize_t SystemRead(int fd, void* bytes, std::size_t size, off_t offset);          // pread
ssize_t SystemWrite(int fd, const void* bytes, std::size_t size, off_t offset);   // pwrite
int SystemStat(int fd, struct stat* status);                                      // fstat
int SystemTruncate(int fd, off_t length);                                         // ftruncate
int SystemClose(int fd);
// write and poll on the console's descriptors.
ssize_t SystemConsoleWrite(int fd, const void* bytes, std::size_t size);
int SystemConsolePoll(pollfd* watch, nfds_t count, int timeoutMilliseconds);
// read from where the descriptor stands, as from a pipe.
ssize_t SystemStreamRead(int fd, void* bytes, std::size_t size);
