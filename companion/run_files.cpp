// binslide-run's files: the names that stand for the caller's descriptors,
// opening and checking, the spools, emptying the output, and the copy of a
// spooled output after the run.
// Divisions: messages; descriptors; names of descriptors; opening; spools;
// the preparation; delivery.
#include "companion/run_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "companion/shown_text.h"
#include "runtime/descriptor_writes.h"
#include "runtime/system_calls.h"
#include "runtime/system_helpers.h"

namespace {

// ---------------------------------------------------------------- messages

// A full file system in the words of binslide's own report, "Disk full", so
// that it reads the same whichever of the two programs met it.
std::string Complaint(const std::string& shownName, const char* what, int error) {
  return shownName + ": " + what + ": " + SystemReason(error);
}

// ---------------------------------------------------------------- descriptors

// fd as a descriptor of binslide-run's own at or above kFirstOwnFd, closed on
// exec; the original is closed when it was ours. -1 with errno on failure:
// EMFILE when the descriptor limit leaves no number that high (the system
// says EINVAL for a lowest number past the limit).
int OwnDescriptor(int fd, bool closeOriginal) {
  if (fd >= kFirstOwnFd && closeOriginal) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnFd);
  const int error = moved < 0 && errno == EINVAL ? EMFILE : errno;
  if (closeOriginal) CloseDescriptor(fd);
  errno = error;
  return moved;
}

// ---------------------------------------------------------------- names of descriptors

// The number a name of the caller's descriptors stands for, or -1 for any
// other name. "-" stands for dashMeans. The spellings are the ones a shell
// and the system hand out (a process substitution gives /dev/fd/63); a
// number has no leading zero, as /proc spells it.
int CallerDescriptorNamed(std::string_view name, int dashMeans) {
  if (name == "-") return dashMeans;
  if (name == "/dev/stdin") return STDIN_FILENO;
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!name.starts_with(folder)) continue;
    const std::string_view digits = name.substr(folder.size());
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
    int number = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return -1;
      number = number * 10 + (c - '0');
    }
    return number;
  }
  return -1;
}

std::string ShownName(const std::string& name, const char* dashName) {
  return name == "-" ? std::string(dashName) : ShownFileName(name);
}

// Whether the caller's descriptor is open for the access the run needs.
std::string CheckCallerDescriptor(int fd, bool forWriting, const std::string& shownName) {
  const char* what = forWriting ? "cannot write" : "cannot read";
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Complaint(shownName, what, errno);
  const int access = flags & O_ACCMODE;
  if (access != O_RDWR && access != (forWriting ? O_WRONLY : O_RDONLY)) return Complaint(shownName, what, EBADF);
  return "";
}

// ---------------------------------------------------------------- opening

// A missing output is created, as binslide would create it; a name that
// cannot be opened or created keeps the reason the system gave.
int OpenOutput(const std::string& name, const std::string& shownName, std::string& complaint, bool& created) {
  const int fd = RetryOnInterrupt([&] { return SystemOpen(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); });
  if (fd >= 0) return fd;
  if (const int error = errno; error != ENOENT) {
    // A name that is not there (too long, or in a folder that cannot be
    // searched) was to be created.
    struct stat status {};
    complaint = Complaint(shownName, ::lstat(name.c_str(), &status) == 0 ? "cannot write" : "cannot create", error);
    return -1;
  }
  // Missing: created with O_EXCL, so that the file is surely the one this run
  // made, which a run that fails early may remove. A dangling symbolic link
  // refuses O_EXCL; its target is created as binslide would create it, and
  // left alone (a file of that name may have come meanwhile).
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  int fd2 = RetryOnInterrupt([&] { return SystemCreate(name.c_str(), flags | O_EXCL, 0666); });
  created = fd2 >= 0;
  if (fd2 < 0 && errno == EEXIST) fd2 = RetryOnInterrupt([&] { return SystemCreate(name.c_str(), flags, 0666); });
  if (fd2 < 0) complaint = Complaint(shownName, "cannot create", errno);
  return fd2;
}

// What binslide could not use in place: a stream to be spooled. A terminal
// is refused instead: raw samples typed at one, or shown on one, are a slip.
enum class Kind { InPlace, Stream, Directory, Terminal };

Kind KindOf(int fd, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return Kind::Directory;
  if (::isatty(fd) == 1) return Kind::Terminal;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return Kind::Stream;
  return Kind::InPlace;
}

// ---------------------------------------------------------------- spools

}  // namespace

// An unnamed file in the spool directory: O_TMPFILE where the file system
// has it, else a named one unlinked at once. Either way nothing is left
// behind, however the run ends.
int CreateSpool(const std::string& directory, std::string& complaint) {
  const std::string shownDirectory = ShownFileName(directory);
  // Not through SystemCreate: O_TMPFILE refuses O_CREAT beside it.
  int fd =
      RetryOnInterrupt([&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600); });
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string pattern = directory + "/binslide-run-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd < 0) {
    complaint = Complaint(shownDirectory, "cannot create a spool file", errno);
    return -1;
  }
  fd = OwnDescriptor(fd, true);
  if (fd < 0) complaint = Complaint(shownDirectory, "cannot create a spool file", errno);
  return fd;
}

namespace {

struct CopyFailure {
  bool reading = false;  // else writing
  int error = 0;         // 0: the copy is whole
};

// Copies everything from `from`, from where it stands, to `to`, the one loop
// over partial reads; the writes go whole through WriteAllBytes.
CopyFailure CopyToTheEnd(int from, int to) {
  constexpr std::size_t kChunk = 1 << 16;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);  // not in the frame: the stack may be small
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return SystemStreamRead(from, buffer.get(), kChunk); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A caller's pipe someone made non-blocking: wait until it has more.
      pollfd watch{from, POLLIN, 0};
      if (RetryOnInterrupt([&] { return SystemConsolePoll(&watch, 1, -1); }) < 0) return {true, errno};
      continue;
    }
    if (n < 0) return {true, errno};
    if (n == 0) return {};
    errno = 0;
    if (!WriteAllBytes(to, buffer.get(), static_cast<std::size_t>(n))) return {false, errno != 0 ? errno : EIO};
  }
}

std::string SpoolInput(RunFiles& files) {
  std::string complaint;
  files.input.spoolFd = CreateSpool(files.spoolDirectory, complaint);
  if (files.input.spoolFd < 0) return complaint;
  const CopyFailure failure = CopyToTheEnd(files.input.fd, files.input.spoolFd);
  if (failure.error == 0) return "";
  if (failure.reading) return Complaint(files.input.shownName, "cannot read", failure.error);
  return Complaint(ShownFileName(files.spoolDirectory), "cannot write the spool file", failure.error);
}

// ---------------------------------------------------------------- the preparation

// binslide reopens each file through /proc/self/fd; without /proc mounted
// that fails, and is better told now than as a report about a name the user
// never gave.
std::string CheckHandOver(int fd) {
  struct stat status {};
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (::stat(name.c_str(), &status) == 0) return "";
  return Complaint("/proc/self/fd", "cannot hand the files to binslide (is /proc mounted?)", errno);
}

}  // namespace

std::string HandedFileName(int programFd) { return "/proc/self/fd/" + std::to_string(programFd); }

std::string PrepareRunFiles(const RunRequest& request, RunFiles& files) {
  const char* temporary = std::getenv("TMPDIR");
  files.spoolDirectory = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  RunFile& input = files.input;
  RunFile& output = files.output;
  input.name = request.inputName;
  output.name = request.outputName;
  input.shownName = ShownName(request.inputName, "standard input");
  output.shownName = ShownName(request.outputName, "standard output");

  // The caller's descriptors first, while binslide-run holds none of its own.
  const int callerInput = CallerDescriptorNamed(request.inputName, STDIN_FILENO);
  const int callerOutput = CallerDescriptorNamed(request.outputName, STDOUT_FILENO);
  std::string complaint;
  if (callerInput >= 0) complaint = CheckCallerDescriptor(callerInput, false, input.shownName);
  if (complaint.empty() && callerOutput >= 0) complaint = CheckCallerDescriptor(callerOutput, true, output.shownName);
  if (!complaint.empty()) return complaint;

  // binslide would create a missing input and process the empty file; a
  // command line that names one is a slip, so nothing is created. The input
  // is checked whole before the output is opened, which may create it.
  if (callerInput >= 0) {
    input.fd = OwnDescriptor(callerInput, false);
  } else {
    input.fd =
        RetryOnInterrupt([&] { return SystemOpen(request.inputName.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC); });
    if (input.fd >= 0) input.fd = OwnDescriptor(input.fd, true);
  }
  if (input.fd < 0) return Complaint(input.shownName, "cannot read", errno);
  struct stat inputStatus {};
  if (RetryOnInterrupt([&] { return SystemStat(input.fd, &inputStatus); }) != 0) {
    return Complaint(input.shownName, "cannot read", errno);
  }
  const Kind inputKind = KindOf(input.fd, inputStatus);
  if (inputKind == Kind::Directory) return Complaint(input.shownName, "cannot read", EISDIR);
  if (inputKind == Kind::Terminal) return input.shownName + ": cannot read: Is a terminal";

  if (callerOutput >= 0) {
    output.fd = OwnDescriptor(callerOutput, false);
    if (output.fd < 0) return Complaint(output.shownName, "cannot write", errno);
  } else {
    output.fd = OpenOutput(request.outputName, output.shownName, complaint, files.outputCreated);
    if (output.fd < 0) return complaint;
    // Kept open under its first number until it has its own, so that a new
    // output can still be found and removed when that fails.
    if (output.fd < kFirstOwnFd) {
      const int own = OwnDescriptor(output.fd, false);
      if (own < 0) return Complaint(output.shownName, files.outputCreated ? "cannot create" : "cannot write", errno);
      CloseDescriptor(output.fd);
      output.fd = own;
    }
  }
  struct stat outputStatus {};
  if (RetryOnInterrupt([&] { return SystemStat(output.fd, &outputStatus); }) != 0) {
    return Complaint(output.shownName, "cannot write", errno);
  }
  const Kind outputKind = KindOf(output.fd, outputStatus);
  if (outputKind == Kind::Terminal) return output.shownName + ": cannot write: Is a terminal";
  if (complaint = CheckHandOver(input.fd); !complaint.empty()) return complaint;

  // A caller's input is read from where it stands, as any filter reads it,
  // where binslide would reopen it at its start; a caller's output is written
  // at its own offset (or appended to), where binslide would write from the
  // start. Neither is emptied: the caller opened it as it wanted it.
  const bool inputAtItsStart = callerInput < 0 || ::lseek(input.fd, 0, SEEK_CUR) == 0;
  if (inputKind == Kind::Stream || !inputAtItsStart) {
    if (complaint = SpoolInput(files); !complaint.empty()) return complaint;
  }
  if (outputKind == Kind::Stream || callerOutput >= 0) {
    output.spoolFd = CreateSpool(files.spoolDirectory, complaint);
    return complaint;
  }

  const bool sameFile = input.spoolFd < 0 && outputStatus.st_dev == inputStatus.st_dev &&
                        outputStatus.st_ino == inputStatus.st_ino;
  files.outputToEmpty = request.truncateOutput && S_ISREG(outputStatus.st_mode) && !sameFile;
  return "";
}

std::string EmptyOutputForTheRun(RunFiles& files) {
  if (!files.outputToEmpty) return "";
  files.outputToEmpty = false;
  if (RetryOnInterrupt([&] { return SystemTruncate(files.output.fd, 0); }) == 0) return "";
  return Complaint(files.output.shownName, "cannot empty", errno);
}

void RemoveCreatedOutput(RunFiles& files) {
  if (!files.outputCreated || files.output.fd < 0) return;
  files.outputCreated = false;
  struct stat opened {};
  if (::fstat(files.output.fd, &opened) != 0) return;
  // The name the file was created under, as /proc tells it (the folders may
  // have been renamed meanwhile), else the name given; removed only while it
  // still stands for this very file.
  std::string name = files.output.name;
  char target[4096];
  const ssize_t length = ::readlink(HandedFileName(files.output.fd).c_str(), target, sizeof target - 1);
  if (length > 0 && target[0] == '/') name.assign(target, static_cast<std::size_t>(length));
  struct stat named {};
  if (::lstat(name.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlink(name.c_str());
  }
}

// ---------------------------------------------------------------- delivery

Delivery DeliverSpooledOutput(RunFiles& files) {
  if (files.output.spoolFd < 0) return {};
  if (::lseek(files.output.spoolFd, 0, SEEK_SET) != 0) {
    return {Complaint(ShownFileName(files.spoolDirectory), "cannot read the spool file", errno)};
  }
  const CopyFailure failure = CopyToTheEnd(files.output.spoolFd, files.output.fd);
  if (failure.error == 0) return {};
  if (failure.reading) return {Complaint(ShownFileName(files.spoolDirectory), "cannot read the spool file", failure.error)};
  return {Complaint(files.output.shownName, "cannot write", failure.error), failure.error == EPIPE};
}

void CloseRunFiles(RunFiles& files) {
  for (RunFile* file : {&files.input, &files.output}) {
    CloseDescriptor(file->fd);
    CloseDescriptor(file->spoolFd);
  }
}
