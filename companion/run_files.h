// The two files of a binslide-run run: opened and checked by binslide-run
// itself before binslide starts, so that every failure to reach them is told
// in its own words and nothing is left half done; then handed to binslide as
// descriptors, whatever their names.
//
// binslide opens its files by the names it is given, and refuses some
// characters in a name, which a script's folders may well hold (c++/, k=v/).
// So binslide never sees the names: it gets each file as an inherited
// descriptor and the name /proc/self/fd/N, which reopens that very file. A
// file binslide cannot use in place is spooled through an unnamed temporary
// file: an input it would have to read from a pipe (it needs the input's
// length before the first block) and an output it would have to write to a
// pipe (it writes the output in place, at positions).
#pragma once

#include <sys/types.h>

#include <string>

#include "companion/command_line.h"

// One of the two files as binslide-run holds it. Every descriptor here is
// binslide-run's own (a caller's descriptor is duplicated) and numbered above
// the ones binslide gets, so that handing them on cannot overwrite another.
struct RunFile {
  std::string name;       // as given
  std::string shownName;  // the head of the messages about it
  int fd = -1;            // the file the name stands for
  int spoolFd = -1;       // the temporary file binslide gets instead, or -1
};

struct RunFiles {
  RunFile input;
  RunFile output;
  std::string spoolDirectory;  // $TMPDIR, else /tmp
  bool outputCreated = false;  // binslide-run created the output: a run that fails early removes it
  bool outputToEmpty = false;  // an existing output waits to be emptied (EmptyOutputForTheRun)
};

// The descriptors binslide gets its files on, beside its standard input and
// output, and the names it is given for them.
constexpr int kProgramInputFd = 3;
constexpr int kProgramOutputFd = 4;
constexpr int kFirstOwnFd = 5;  // binslide-run's descriptors stand at or above this
std::string HandedFileName(int programFd);

// The descriptor binslide reopens as the file: the spool, or the file itself.
inline int HandedFd(const RunFile& file) { return file.spoolFd >= 0 ? file.spoolFd : file.fd; }

// Opens and checks both files, in this order, before anything else happens:
// - "-" (standard input as INPUT, standard output as OUTPUT), /dev/stdin,
//   /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name the
//   caller's descriptor, which must be open for reading (INPUT) or writing
//   (OUTPUT); they are checked before any file is opened, so that none of
//   binslide-run's own descriptors can stand in for one the caller lacks;
// - the input is opened for reading; it is never created, and a directory
//   or a terminal is refused;
// - the output is opened for writing, created when missing (0666 less the
//   umask, as binslide creates it); a terminal is refused;
// - an input read from a pipe, a socket or a caller's descriptor not at its
//   start is spooled whole, and an output that is a pipe, a socket or a
//   caller's descriptor gets a spool that DeliverSpooledOutput copies to it
//   after a complete run (written at the descriptor's own offset, appending
//   when it appends);
// - last, an existing regular output that is not the input (the same device
//   and inode: the same file under any name) is marked to be emptied, unless
//   the request says not to. Nothing here changes a file that exists.
// Returns the complaint, one line in the form "NAME: cannot VERB: REASON",
// or "" when the run may go on. The files stay open in `files` either way.
std::string PrepareRunFiles(const RunRequest& request, RunFiles& files);

// Empties the output marked for it, once binslide is running and has asked
// its last question, so that a run that cannot start, or a program that is
// not binslide, leaves the output as it was. The complaint, or "".
std::string EmptyOutputForTheRun(RunFiles& files);

// After a run that failed before binslide could write anything: removes an
// output that binslide-run created itself, if the name still stands for it.
void RemoveCreatedOutput(RunFiles& files);

// An unnamed temporary file in `directory`, open for reading and writing, a
// descriptor of binslide-run's own; -1 with the complaint when it cannot be
// made.
int CreateSpool(const std::string& directory, std::string& complaint);

struct Delivery {
  std::string complaint;  // "" when the output is whole where it belongs
  bool brokenPipe = false;  // the output's reader has gone (EPIPE)
};

// After a complete run: copies a spooled output to the output. Nothing to do
// for an output binslide wrote itself.
Delivery DeliverSpooledOutput(RunFiles& files);

void CloseRunFiles(RunFiles& files);
