// File channels over POSIX descriptors: positioned, unbuffered pread/pwrite
// at each channel's own 64-bit position, so two channels on one file never
// disturb each other.
// Divisions: system errors, descriptors and transfers, name and channel
// checks, opening, the channel operations.
#include "runtime/file_channels.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "runtime/run_time_errors.h"
#include "runtime/system_calls.h"
#include "runtime/system_helpers.h"

static_assert(sizeof(off_t) == 8, "file positions and lengths need a 64-bit off_t");

namespace {

// ---- System errors -------------------------------------------------------
//
// Each failing call's errno is saved at once and turned into a run-time error
// by the one switch for that kind of call: opening, creating, or a transfer
// (read, write, measure, close). The decisions that are not obvious:
// - An open refused for the access it asked (the rights, a read-only file
//   system, a directory, a file another program holds) tries the next access:
//   read/write, then write-only, then read-only. Only the last refusal is
//   reported: "Permission denied" for a file held by another program, else
//   "Path/File access error".
// - ENOTDIR and ENAMETOOLONG give "Path not found": the system could not walk
//   the name down to a directory entry. A loop of symbolic links is no
//   missing directory (every directory on the way is there, the name just
//   never ends at a file), so ELOOP is "Path/File access error", as is
//   every refusal without a case of its own.
// - A name still missing after it was created (a symbolic link to nowhere:
//   O_EXCL does not create its target) is "Path/File access error".
// - A create that finds no room gives "Too many files", not "Disk full": the
//   directory, or the inodes or quota behind it, takes no more entries. "Disk
//   full" is the report of a write that places fewer bytes than asked,
//   including one that makes no progress at all.
// - EINTR is retried on every call but close: Linux has released the
//   descriptor when close reports EINTR, so it counts as closed.

enum class OpenStep { TryNextAccess, CreateFile, Fail };

struct OpenRefusal {
  OpenStep next;
  int number;  // the run-time error when no attempt is left
};

OpenRefusal ClassifyOpenFailure(int savedErrno) {
  switch (savedErrno) {
    case EACCES:        // the rights refuse this access
    case EPERM:         // the same, from a file attribute (immutable, append-only)
    case EROFS:         // writing refused by a read-only file system
    case EISDIR:        // a directory refuses writing; the directory check ends it
      return {OpenStep::TryNextAccess, ErrorNumber::PathFileAccessError};
    case ETXTBSY:       // a program being run from this file
    case EBUSY:         // a device held by another program
    case EAGAIN:        // a lease held by another program
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return {OpenStep::TryNextAccess, ErrorNumber::PermissionDenied};
    case ENOENT:        // missing: created, then opened again; missing then too
      return {OpenStep::CreateFile, ErrorNumber::PathFileAccessError};
    case ENOTDIR:       // a directory on the way is not a directory
    case ENAMETOOLONG:  // the name cannot be walked
      return {OpenStep::Fail, ErrorNumber::PathNotFound};
    case EMFILE:        // no descriptor left for this process
    case ENFILE:        // none left in the system
      return {OpenStep::Fail, ErrorNumber::TooManyFiles};
    case ENXIO:         // a device node without its device
    case ENODEV:        // the same
      return {OpenStep::Fail, ErrorNumber::DeviceUnavailable};
    case ENOMEDIUM:     // a drive without a medium
      return {OpenStep::Fail, ErrorNumber::DiskNotReady};
    case EMEDIUMTYPE:   // a medium of a type the drive does not know
      return {OpenStep::Fail, ErrorNumber::DiskMediaError};
    case EIO:           // the device failed
      return {OpenStep::Fail, ErrorNumber::DeviceIOError};
    default:            // ELOOP (a loop of symbolic links) and any other reason
      return {OpenStep::Fail, ErrorNumber::PathFileAccessError};
  }
}

// 0 for EEXIST: a file of that name exists, so there is nothing to create.
int CreateFailureError(int savedErrno) {
  switch (savedErrno) {
    case EEXIST:        // created meanwhile, or a symbolic link: open it as it is
      return 0;
    case ENOENT:        // a directory on the way does not exist
    case ENOTDIR:       // a directory on the way is not a directory
    case ENAMETOOLONG:  // the name cannot be walked
      return ErrorNumber::PathNotFound;
    case ENOSPC:        // no room for another entry or inode
    case EDQUOT:        // the quota allows no more
    case EMFILE:        // no descriptor left for this process
    case ENFILE:        // none left in the system
      return ErrorNumber::TooManyFiles;
    case EROFS:         // write-protected medium
      return ErrorNumber::PermissionDenied;
    case EIO:           // the device failed
      return ErrorNumber::DeviceIOError;
    default:            // EACCES, EPERM, ELOOP and any other reason
      return ErrorNumber::PathFileAccessError;
  }
}

int TransferFailureError(int savedErrno) {
  switch (savedErrno) {
    case ENOSPC:        // the medium is full
    case EFBIG:         // the file cannot grow further
    case EDQUOT:        // the quota allows no more
      return ErrorNumber::DiskFull;
    case EIO:           // the device failed
      return ErrorNumber::DeviceIOError;
    case ENXIO:         // the device is gone
    case ENODEV:        // the same
      return ErrorNumber::DeviceUnavailable;
    case ENOMEDIUM:     // the medium was taken out
      return ErrorNumber::DiskNotReady;
    case EMEDIUMTYPE:   // a medium of a type the drive does not know
      return ErrorNumber::DiskMediaError;
    case EAGAIN:        // a lock held by another program
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EROFS:         // the medium became write-protected
      return ErrorNumber::PermissionDenied;
    default:            // EBADF (access not granted), EACCES, EPERM, any other
      return ErrorNumber::PathFileAccessError;
  }
}

// ---- Descriptors and transfers -------------------------------------------

// fstat; 0 or the saved errno.
int StatDescriptor(int fd, struct stat& status) {
  return RetryOnInterrupt([&] { return SystemStat(fd, &status); }) == 0 ? 0 : errno;
}

// The saved errno of a failed close, 0 when the descriptor is released.
int CloseReportingError(int fd) {
  if (SystemClose(fd) == 0) return 0;
  const int savedErrno = errno;
  // Linux releases the descriptor before reporting EINTR; closing it again
  // could close a descriptor opened meanwhile.
  return savedErrno == EINTR ? 0 : savedErrno;
}

struct Transfer {
  std::size_t done;  // bytes really moved
  int savedErrno;    // 0: all moved, or the end of the file / no progress
};

// The one loop over partial transfers and EINTR. oneCall(done) makes one
// pread or pwrite for the bytes from done on and returns its result.
template <typename OneCall>
Transfer TransferAll(std::size_t size, OneCall oneCall) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t moved = oneCall(done);
    if (moved > 0) {
      done += static_cast<std::size_t>(moved);
      continue;
    }
    if (moved == 0) break;  // a read at the end of the file; a write that is stuck
    const int savedErrno = errno;
    if (savedErrno == EINTR) continue;
    return {done, savedErrno};
  }
  return {done, 0};
}

// The file offset of the bytes from done on. The kernel accepts a transfer
// only when its end fits in off_t, and done never passes what it accepted, so
// the sum cannot overflow.
off_t OffsetAfter(std::int64_t position, std::size_t done) {
  return static_cast<off_t>(position + static_cast<std::int64_t>(done));
}

// ---- Name and channel checks ---------------------------------------------

bool IsForbiddenInName(unsigned char c) {
  // Control characters include NUL, which would also cut the name short.
  if (c < 32) return true;
  switch (c) {
    case '*': case '?':  // wildcards
    case '"': case '+': case ',': case ';': case '<': case '=': case '>':
    case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

void CheckName(std::string_view name, const std::source_location& where) {
  if (name.empty()) RaiseRunTimeError(ErrorNumber::BadFileNameOrNumber, where);
  for (const char c : name) {
    if (IsForbiddenInName(static_cast<unsigned char>(c))) RaiseRunTimeError(ErrorNumber::BadFileName, where);
  }
}

bool IsChannelNumber(int channel) { return channel >= 1 && channel <= kHighestChannel; }

FileChannel& BoundChannel(FileChannels& files, int channel, const std::source_location& where) {
  if (!IsChannelNumber(channel) || !files.channels[static_cast<std::size_t>(channel)]) {
    RaiseRunTimeError(ErrorNumber::BadFileNameOrNumber, where);
  }
  return *files.channels[static_cast<std::size_t>(channel)];
}

void CheckPosition(std::optional<std::int64_t> position, const std::source_location& where) {
  if (position && *position < 1) RaiseRunTimeError(ErrorNumber::BadRecordNumber, where);
}

// ---- Opening -------------------------------------------------------------

struct OpenAttempt {
  int fd;  // -1 when every access was refused
  Access access;
  int savedErrno;
};

// Read/write, then write-only, then read-only, while the refusal is one of
// access. Never O_TRUNC: an existing file keeps its length and content.
// O_NOCTTY: naming a terminal must not make it the controlling terminal.
OpenAttempt OpenWithFallback(const std::string& path) {
  struct Try {
    Access access;
    int flags;
  };
  static constexpr Try kTries[] = {
      {Access::ReadWrite, O_RDWR}, {Access::WriteOnly, O_WRONLY}, {Access::ReadOnly, O_RDONLY}};
  int savedErrno = 0;
  for (const Try& attempt : kTries) {
    const int fd = RetryOnInterrupt([&] { return SystemOpen(path.c_str(), attempt.flags | O_CLOEXEC | O_NOCTTY); });
    if (fd >= 0) return {fd, attempt.access, 0};
    savedErrno = errno;
    if (ClassifyOpenFailure(savedErrno).next != OpenStep::TryNextAccess) break;
  }
  return {-1, Access::ReadOnly, savedErrno};
}

// An empty file with normal attributes (0666 less the umask). O_EXCL creates
// exactly the named entry: a symbolic link to nowhere is not followed to
// create its target somewhere else.
void CreateEmptyFile(const std::string& path, const std::source_location& where) {
  const int fd =
      RetryOnInterrupt([&] { return SystemCreate(path.c_str(), O_WRONLY | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) {
    const int number = CreateFailureError(errno);
    if (number != 0) RaiseRunTimeError(number, where);
    return;
  }
  if (const int savedErrno = CloseReportingError(fd); savedErrno != 0) {
    RaiseRunTimeError(TransferFailureError(savedErrno), where);
  }
}

// Read-only access opens a directory; it must fail here, not at its first read.
void RejectDirectory(int fd, const std::source_location& where) {
  struct stat status {};
  if (const int savedErrno = StatDescriptor(fd, status); savedErrno != 0) {
    CloseReportingError(fd);
    RaiseRunTimeError(TransferFailureError(savedErrno), where);
  }
  if (S_ISDIR(status.st_mode)) {
    CloseReportingError(fd);
    RaiseRunTimeError(ErrorNumber::PathFileAccessError, where);
  }
}

// Closes and releases every bound channel; the errno of the first close that
// was refused, or 0. Every channel is released either way.
int ReleaseEveryChannel(FileChannels& files) {
  int firstFailure = 0;
  for (std::optional<FileChannel>& slot : files.channels) {
    if (!slot) continue;
    const int savedErrno = CloseReportingError(slot->fd);
    slot.reset();
    if (firstFailure == 0) firstFailure = savedErrno;
  }
  return firstFailure;
}

}  // namespace

// ---- The channel operations ----------------------------------------------

Int16 LowestFreeChannel(const FileChannels& files) {
  for (int channel = 1; channel <= kHighestChannel; ++channel) {
    if (!files.channels[static_cast<std::size_t>(channel)]) return static_cast<Int16>(channel);
  }
  return static_cast<Int16>(kHighestChannel + 1);
}

void OpenBinary(FileChannels& files, std::string_view name, int channel, std::source_location where) {
  CheckName(name, where);
  if (!IsChannelNumber(channel)) RaiseRunTimeError(ErrorNumber::BadFileNameOrNumber, where);
  if (files.channels[static_cast<std::size_t>(channel)]) RaiseRunTimeError(ErrorNumber::FileAlreadyOpen, where);

  const std::string path(name);
  OpenAttempt attempt = OpenWithFallback(path);
  if (attempt.fd < 0 && ClassifyOpenFailure(attempt.savedErrno).next == OpenStep::CreateFile) {
    CreateEmptyFile(path, where);
    attempt = OpenWithFallback(path);
  }
  if (attempt.fd < 0) RaiseRunTimeError(ClassifyOpenFailure(attempt.savedErrno).number, where);
  RejectDirectory(attempt.fd, where);
  files.channels[static_cast<std::size_t>(channel)] = FileChannel{attempt.fd, attempt.access, 0, path};
}

std::int64_t FileLength(FileChannels& files, int channel, std::source_location where) {
  const FileChannel& bound = BoundChannel(files, channel, where);
  struct stat status {};
  if (const int savedErrno = StatDescriptor(bound.fd, status); savedErrno != 0) {
    RaiseRunTimeError(TransferFailureError(savedErrno), where);
  }
  return static_cast<std::int64_t>(status.st_size);
}

void SetPosition(FileChannels& files, int channel, std::int64_t position, std::source_location where) {
  CheckPosition(position, where);
  BoundChannel(files, channel, where).position = position - 1;
}

void ReadBytes(FileChannels& files, int channel, std::optional<std::int64_t> position,
               std::span<std::uint8_t> buffer, std::source_location where) {
  CheckPosition(position, where);
  FileChannel& bound = BoundChannel(files, channel, where);
  if (buffer.empty()) return;
  if (position) bound.position = *position - 1;
  const Transfer transfer = TransferAll(buffer.size(), [&](std::size_t done) {
    return SystemRead(bound.fd, buffer.data() + done, buffer.size() - done, OffsetAfter(bound.position, done));
  });
  if (transfer.savedErrno != 0) RaiseRunTimeError(TransferFailureError(transfer.savedErrno), where);
  // The end of the file is not an error: the rest of the buffer reads as zeros.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(transfer.done), buffer.end(), std::uint8_t{0});
  // The position moves on by the whole buffer even when the file ended inside
  // it, so that each read keeps to its own place. Were it to stop at the end,
  // and another channel on the same file wrote there meanwhile, the next read
  // would take those new bytes for its start instead of the zeros it stands
  // for.
  bound.position += static_cast<std::int64_t>(buffer.size());
}

void WriteBytes(FileChannels& files, int channel, std::optional<std::int64_t> position,
                std::span<const std::uint8_t> buffer, std::source_location where) {
  CheckPosition(position, where);
  FileChannel& bound = BoundChannel(files, channel, where);
  if (buffer.empty()) return;
  if (position) bound.position = *position - 1;
  const Transfer transfer = TransferAll(buffer.size(), [&](std::size_t done) {
    return SystemWrite(bound.fd, buffer.data() + done, buffer.size() - done, OffsetAfter(bound.position, done));
  });
  bound.position += static_cast<std::int64_t>(transfer.done);
  int number = 0;
  if (transfer.savedErrno != 0) {
    number = TransferFailureError(transfer.savedErrno);
  } else if (transfer.done < buffer.size()) {
    number = ErrorNumber::DiskFull;  // the write stopped making progress
  }
  if (number == ErrorNumber::DiskFull) {
    // Already failing with "Disk full"; a refused close adds nothing to report.
    CloseReportingError(bound.fd);
    files.channels[static_cast<std::size_t>(channel)].reset();
  }
  if (number != 0) RaiseRunTimeError(number, where);
}

void CloseAll(FileChannels& files, std::source_location where) {
  const int firstFailure = ReleaseEveryChannel(files);
  if (firstFailure != 0) RaiseRunTimeError(TransferFailureError(firstFailure), where);
}

void CloseAllAtEnd(FileChannels& files) { ReleaseEveryChannel(files); }
