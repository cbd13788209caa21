// The job on an audio file, from the look at INPUT to the written OUTPUT.
// Divisions: messages; the input; the checks; the output's place; the split;
// the runs; the join; the job.
#include "companion/audio_job.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "companion/audio_file.h"
#include "companion/channel_split.h"
#include "companion/hertz_shift.h"
#include "companion/run_driver.h"
#include "companion/run_files.h"
#include "companion/shown_text.h"
#include "runtime/descriptor_writes.h"

namespace {

// Channels run one binslide each, with a spool file open per channel: far
// below the usual limit of 1024 descriptors.
constexpr int kMostChannels = 256;
// The samples of one of binslide's blocks.
constexpr std::int64_t kBlockSamples = 4096;
// Frames per read and per write: 64 KiB of words for a 16-bit mono file.
constexpr std::size_t kChunkFrames = 32768;

// ---------------------------------------------------------------- messages

AudioJobResult Ending(AudioJobEnd end, std::string message) {
  AudioJobResult result;
  result.end = end;
  result.messages.push_back(std::move(message));
  return result;
}

AudioJobResult Failure(std::string message) { return Ending(AudioJobEnd::Failed, std::move(message)); }

void Tell(const std::string& line) { std::fprintf(stderr, "binslide-run: %s\n", line.c_str()); }

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string SpoolDirectory() {
  const char* temporary = std::getenv("TMPDIR");
  return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}

// ---------------------------------------------------------------- the input

// Copies standard input from where it stands into a spool, rewound.
int SpoolStandardInput(const std::string& directory, std::string& complaint) {
  const int spool = CreateSpool(directory, complaint);
  if (spool < 0) return -1;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      complaint = std::string("standard input: cannot read: ") + std::strerror(errno);
      break;
    }
    if (n == 0) {
      if (::lseek(spool, 0, SEEK_SET) == 0) return spool;
      complaint = ShownFileName(directory) + ": cannot read the spool file: " + std::strerror(errno);
      break;
    }
    if (!WriteAllBytes(spool, buffer.data(), static_cast<std::size_t>(n))) {
      complaint = ShownFileName(directory) + ": cannot write the spool file: " + std::strerror(errno != 0 ? errno : EIO);
      break;
    }
  }
  ::close(spool);
  return -1;
}

struct InputToProbe {
  Descriptor file;          // -1: nothing to look at; the raw job opens INPUT itself
  bool spooled = false;     // standard input, copied
  std::string complaint;    // the copy failed
};

// The input as a regular file read from its start. Names of other kinds (a
// FIFO, a process substitution, a device) are left to the raw job, which
// reads them as today; standard input is copied first unless it is a
// regular file at its start, which is opened anew so that the caller's
// offset stays where it is.
InputToProbe OpenInputToProbe(const std::string& name, const std::string& spoolDirectory) {
  InputToProbe input;
  struct stat status {};
  if (name == "-") {
    if (::fcntl(STDIN_FILENO, F_GETFL) < 0 || ::isatty(STDIN_FILENO) == 1 || ::fstat(STDIN_FILENO, &status) != 0 ||
        S_ISDIR(status.st_mode)) {
      return input;
    }
    if (S_ISREG(status.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
      input.file.fd = ::open("/proc/self/fd/0", O_RDONLY | O_CLOEXEC);
      return input;
    }
    input.file.fd = SpoolStandardInput(spoolDirectory, input.complaint);
    input.spooled = true;
    return input;
  }
  if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return input;
  input.file.fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return input;
}

// ---------------------------------------------------------------- the checks

std::string WordsOfShape(const AudioShape& shape) {
  if (shape.floating) return "floating-point samples";
  return std::to_string(shape.fileBits) + "-bit samples";
}

// Options that speak of raw words, and word lengths an audio file is not
// split into: the command line's fault, told as such.
std::string CommandLineComplaint(const RunRequest& request, const std::string& shownInput, const AudioShape& shape) {
  const std::string what = shownInput + " is an audio file (" + shape.description + ")";
  if (request.skipGiven || request.keepHeader) {
    return "--skip and --keep-header are for raw files, and " + what + "; --raw reads it as raw words";
  }
  if (request.rate != 0) return "--rate is for a raw INPUT, and " + what + " with its own rate";
  if (request.bitsGiven && request.wordBits != 8 && request.wordBits != 16) {
    return "an audio file is split into 8 or 16-bit words (--bits 8 or 16), and " + what;
  }
  return "";
}

// What the file itself holds that a job cannot take.
std::string InputComplaint(const std::string& shownInput, const AudioShape& shape, bool bitsGiven) {
  const std::string head = shownInput + ": cannot read: ";
  if (shape.channels < 1 || shape.channels > kMostChannels) {
    return head + std::to_string(shape.channels) + " channels, where binslide-run takes 1 to " +
           std::to_string(kMostChannels);
  }
  if (shape.rate <= 0) return head + "no sample rate";
  if (shape.frames <= 0) return head + "no sample frames";
  if (!shape.exact && !bitsGiven) {
    return head + shape.description + ": binslide works in 8 or 16-bit words; --bits 16 (or 8) rounds the " +
           WordsOfShape(shape) + " to them";
  }
  return "";
}

// ---------------------------------------------------------------- the output's place

struct OutputPlace {
  std::string shownName;
  Descriptor stream;     // a caller's descriptor or a named non-regular file, written through a spool
  bool named = false;    // a regular file (or a missing one) by its name, written in place at the end
  bool existed = false;  // named: it was there before the job
};

std::string CheckOutputPlace(const std::string& name, OutputPlace& place) {
  place.shownName = name == "-" ? std::string("standard output") : ShownFileName(name);
  const std::string head = place.shownName + ": cannot write: ";
  if (name == "-") {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return head + std::strerror(flags < 0 ? errno : EBADF);
    if (::isatty(STDOUT_FILENO) == 1) return head + "Is a terminal";
    place.stream.fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kFirstOwnFd);
    if (place.stream.fd < 0) return head + std::strerror(errno);
    return "";
  }
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) {
    if (errno != ENOENT) return place.shownName + ": cannot create: " + std::strerror(errno);
    // Created at the end; its folder is looked at now.
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return place.shownName + ": cannot create: " + std::strerror(errno);
    place.named = true;
    return "";
  }
  if (S_ISDIR(status.st_mode)) return head + std::strerror(EISDIR);
  // Opened without emptying it, to know now that it can be written.
  Descriptor probe(::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (probe.fd < 0) return head + std::strerror(errno);
  if (::isatty(probe.fd) == 1) return head + "Is a terminal";
  if (S_ISREG(status.st_mode)) {
    place.named = true;
    place.existed = true;
    return "";
  }
  place.stream = std::move(probe);
  return "";
}

// ---------------------------------------------------------------- the split

// A channel's raw words, which binslide shifts in place: it writes every
// block where it read it, and the file is its input and its output at once,
// one spool per channel instead of two, the output's pages those of the
// input.
struct ChannelFiles {
  Descriptor words;
};

struct SplitResult {
  std::string complaint;
  std::int64_t frames = 0;
  std::uint64_t clipped = 0;
};

SplitResult SplitInput(AudioFile& input, const std::string& shownInput, int wordBits,
                       std::vector<ChannelFiles>& channels, const std::string& spoolDirectory) {
  SplitResult result;
  const WordLayout layout = LayoutOf(input.shape, wordBits);
  const std::string spoolShown = ShownFileName(spoolDirectory);
  for (ChannelFiles& channel : channels) {
    channel.words.fd = CreateSpool(spoolDirectory, result.complaint);
    if (channel.words.fd < 0) return result;
  }
  InterleavedSamples samples;
  std::vector<std::vector<std::uint8_t>> words(channels.size());
  for (;;) {
    std::string reason;
    const std::int64_t read = ReadAudioFrames(input, kChunkFrames, samples, reason);
    if (read < 0) {
      result.complaint = shownInput + ": cannot read: " + reason;
      return result;
    }
    if (read == 0) break;
    for (auto& channel : words) channel.clear();
    SplitIntoChannels(samples, static_cast<std::size_t>(read), layout, words, result.clipped);
    for (std::size_t c = 0; c < channels.size(); ++c) {
      errno = 0;
      if (!WriteAllBytes(channels[c].words.fd, reinterpret_cast<const char*>(words[c].data()), words[c].size())) {
        result.complaint = spoolShown + ": cannot write the spool file: " + std::strerror(errno != 0 ? errno : EIO);
        return result;
      }
    }
    result.frames += read;
  }
  if (result.frames != input.shape.frames) {
    result.complaint = shownInput + ": cannot read: the samples end after " + std::to_string(result.frames) +
                       " of the " + std::to_string(input.shape.frames) + " frames its header gives";
    return result;
  }
  // binslide fills the last block up with zero bytes, the most negative
  // sample, which would spoil the frames in that block with a full-scale
  // step; silence up to the block's end keeps them as clean as the rest.
  // The padding is cut again at the join.
  const auto padding = static_cast<std::size_t>((kBlockSamples - result.frames % kBlockSamples) % kBlockSamples);
  std::vector<std::uint8_t> silence(padding * WordBytes(layout));
  for (std::size_t at = 0; at < silence.size(); at += WordBytes(layout)) {
    silence[at] = wordBits == 16 ? 0x00 : 0x80;
    if (wordBits == 16) silence[at + 1] = 0x80;
  }
  for (const ChannelFiles& channel : channels) {
    errno = 0;
    if (!WriteAllBytes(channel.words.fd, reinterpret_cast<const char*>(silence.data()), silence.size())) {
      result.complaint = spoolShown + ": cannot write the spool file: " + std::strerror(errno != 0 ? errno : EIO);
      return result;
    }
  }
  return result;
}

// ---------------------------------------------------------------- the runs

// How many channels run side by side: one per processor this process may
// run on (taskset and cgroups' cpusets narrow it), each binslide single-
// threaded as ever.
int ChannelsSideBySide(int channels) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::max(1, std::min(processors, channels));
}

struct ChannelRun {
  const RunRequest& request;  // with the word length, no header
  const std::string& program;
  const std::string& shownInput;
  const std::string& spoolDirectory;
  int count;  // channels in all
};

int RunChannel(const ChannelRun& run, ChannelFiles& channel, int c, int progressFd, ProgressShare share,
               std::vector<std::string>& messages) {
  const std::string which = run.count > 1 ? " (channel " + std::to_string(c + 1) + ")" : "";
  RunFiles files;
  files.input.shownName = run.shownInput + which;
  files.input.fd = channel.words.fd;
  files.output.shownName = ShownFileName(run.spoolDirectory) + which;
  files.output.fd = channel.words.fd;
  files.spoolDirectory = run.spoolDirectory;
  return DriveProgram(run.program, run.request, files, progressFd, messages, share);
}

// A channel run in a process of its own beside this one: it ends when this
// process ends, however that comes (SIGTERM, which it passes on to its
// binslide like any ending signal), says what went wrong itself, and exits
// 0 after a complete run. Its process id, or -1 when none could be made.
pid_t StartChannelProcess(const ChannelRun& run, ChannelFiles& channel, int c) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(1);
  std::vector<std::string> messages;
  const int status = RunChannel(run, channel, c, -1, {}, messages);
  for (const std::string& line : messages) Tell(line);
  std::fflush(stderr);
  ::_exit(status == 0 ? 0 : 1);
}

// Every channel through binslide, in waves of as many side by side as there
// are processors: this process runs the first of each wave itself, with the
// progress display for the whole job (the channels of a wave take the same
// time), and the others in processes of their own. False once a channel has
// failed, with what this process has to say in `messages` (a channel of
// its own process has said it already).
bool RunChannels(const RunRequest& request, int wordBits, const std::string& program, const std::string& shownInput,
                 std::vector<ChannelFiles>& channels, const std::string& spoolDirectory, int progressFd,
                 std::vector<std::string>& messages) {
  RunRequest channelRequest = request;
  channelRequest.wordBits = wordBits;
  channelRequest.skip = 0;
  channelRequest.keepHeader = false;
  const int count = static_cast<int>(channels.size());
  const ChannelRun run{channelRequest, program, shownInput, spoolDirectory, count};
  const int wave = ChannelsSideBySide(count);
  const int waves = (count + wave - 1) / wave;
  for (int first = 0; first < count; first += wave) {
    const int last = std::min(count, first + wave);
    std::vector<std::pair<int, pid_t>> beside;
    std::vector<int> here = {first};
    for (int c = first + 1; c < last; ++c) {
      const pid_t pid = StartChannelProcess(run, channels[static_cast<std::size_t>(c)], c);
      if (pid > 0) {
        beside.emplace_back(c, pid);
      } else {
        here.push_back(c);  // no process to spare: after the first, here
      }
    }
    bool complete = true;
    const int runsHere = static_cast<int>(here.size());
    for (int k = 0; k < runsHere && complete; ++k) {
      const int c = here[static_cast<std::size_t>(k)];
      const ProgressShare share = {first / wave * runsHere + k, waves * runsHere};
      complete = RunChannel(run, channels[static_cast<std::size_t>(c)], c, progressFd, share, messages) == 0;
    }
    for (const auto& [c, pid] : beside) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
      complete = false;
      if (WIFSIGNALED(status)) {
        messages.push_back(shownInput + " (channel " + std::to_string(c + 1) + "): its run ended by signal " +
                           std::to_string(WTERMSIG(status)));
      }
    }
    if (!complete) return false;
  }
  return true;
}

// ---------------------------------------------------------------- the join

std::string JoinOutput(std::vector<ChannelFiles>& channels, std::int64_t frames, int wordBits, AudioFile& output,
                       const std::string& shownOutput, const std::string& spoolDirectory, std::uint64_t& clipped) {
  const WordLayout layout = LayoutOf(output.shape, wordBits);
  const std::size_t wordBytes = WordBytes(layout);
  std::vector<std::vector<std::uint8_t>> words(channels.size(), std::vector<std::uint8_t>(kChunkFrames * wordBytes));
  InterleavedSamples samples;
  for (std::int64_t done = 0; done < frames;) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(frames - done, kChunkFrames));
    std::vector<std::span<const std::uint8_t>> spans;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const std::size_t wanted = chunk * wordBytes;
      std::size_t got = 0;
      while (got < wanted) {
        const ssize_t n = ::pread(channels[c].words.fd, words[c].data() + got, wanted - got,
                                  static_cast<off_t>(done) * static_cast<off_t>(wordBytes) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          return ShownFileName(spoolDirectory) + ": cannot read the spool file: " +
                 std::strerror(n < 0 ? errno : EIO);
        }
        got += static_cast<std::size_t>(n);
      }
      spans.emplace_back(words[c].data(), wanted);
    }
    JoinChannels(spans, chunk, layout, samples, clipped);
    if (std::string reason; !WriteAudioFrames(output, samples, chunk, reason)) {
      return shownOutput + ": cannot write: " + reason;
    }
    done += static_cast<std::int64_t>(chunk);
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------- the job

AudioJobResult RunAudioJob(const RunRequest& request, const std::string& program, int progressFd) {
  const std::string spoolDirectory = SpoolDirectory();
  const std::string shownInput = request.inputName == "-" ? "standard input" : ShownFileName(request.inputName);
  InputToProbe toProbe = OpenInputToProbe(request.inputName, spoolDirectory);
  if (!toProbe.complaint.empty()) return Failure(toProbe.complaint);
  if (toProbe.file.fd < 0) return {};

  AudioFile input;
  std::string reason;
  switch (ProbeAudioFile(toProbe.file.fd, request.inputName == "-" ? "" : request.inputName, input, reason)) {
    case AudioProbe::Raw: {
      AudioJobResult raw;
      if (toProbe.spooled) {
        raw.rawInputName = HandedFileName(toProbe.file.fd);
        toProbe.file.fd = -1;  // open to the end, for the raw job
      }
      return raw;
    }
    case AudioProbe::Unreadable:
      return Failure(shownInput + ": cannot read: " + reason);
    case AudioProbe::Audio:
      break;
  }
  const AudioShape& shape = input.shape;

  // Everything that refuses the job, before the output is opened.
  if (std::string complaint = CommandLineComplaint(request, shownInput, shape); !complaint.empty()) {
    return Ending(AudioJobEnd::BadCommandLine, complaint);
  }
  if (std::string complaint = InputComplaint(shownInput, shape, request.bitsGiven); !complaint.empty()) {
    return Failure(complaint);
  }
  const int wordBits = request.bitsGiven ? request.wordBits : shape.fileBits;
  RunRequest shifted = request;
  if (request.hertzGiven) {
    const HertzShift hertz = BinsForHertz(request.hertz, shape.rate);
    if (!hertz.complaint.empty()) return Ending(AudioJobEnd::BadCommandLine, hertz.complaint);
    shifted.shift = hertz.bins;
    if (!request.quiet) Tell(HertzShiftLine(request.hertzText, hertz, shape.rate));
  }
  AudioShape outputShape;
  if (!ChooseOutputShape(shape, request.inputName == "-" ? "" : request.inputName,
                         request.outputName == "-" ? "" : request.outputName, outputShape, reason)) {
    return Failure((request.outputName == "-" ? std::string("standard output") : ShownFileName(request.outputName)) +
                   ": cannot write: " + reason);
  }
  OutputPlace place;
  if (std::string complaint = CheckOutputPlace(request.outputName, place); !complaint.empty()) {
    return Failure(complaint);
  }

  // The channels, each through binslide on its own.
  std::vector<ChannelFiles> channels(static_cast<std::size_t>(shape.channels));
  const SplitResult split = SplitInput(input, shownInput, wordBits, channels, spoolDirectory);
  if (!split.complaint.empty()) return Failure(split.complaint);
  const std::int64_t frames = split.frames;
  // What happened to the samples is said also with --quiet, which only
  // keeps the progress and the bins of --hz off standard error.
  if (shape.shortOfItsHeader) {
    Tell(shownInput + ": the header gives more samples than the file holds; the " + std::to_string(frames) +
         " frames there are shifted");
  }
  if (wordBits < shape.fileBits || !shape.exact) {
    std::string line = shownInput + ": " + WordsOfShape(shape) + " (" + shape.description + ") rounded to " +
                       std::to_string(wordBits) + "-bit words";
    if (split.clipped > 0) line += ", " + std::to_string(split.clipped) + " samples clipped";
    Tell(line);
  }
  if (std::vector<std::string> messages;
      !RunChannels(shifted, wordBits, program, shownInput, channels, spoolDirectory, progressFd, messages)) {
    AudioJobResult failed;
    failed.end = AudioJobEnd::Failed;
    failed.messages = std::move(messages);
    return failed;
  }
  CloseAudioFile(input, reason);  // read whole: the output may be the same file
  toProbe.file = Descriptor();

  // The output, written only now.
  Descriptor target;
  if (place.named) {
    target.fd = ::open(request.outputName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (target.fd < 0) {
      const int error = errno;
      return Failure(place.shownName + (place.existed ? ": cannot write: " : ": cannot create: ") +
                     std::strerror(error));
    }
  } else {
    std::string complaint;
    target.fd = CreateSpool(spoolDirectory, complaint);
    if (target.fd < 0) return Failure(complaint);
  }
  AudioFile output;
  if (!OpenAudioOutput(target.fd, input, outputShape, output, reason)) {
    return Failure(place.shownName + ": cannot write: " + reason);
  }
  std::uint64_t clipped = 0;
  if (std::string complaint =
          JoinOutput(channels, frames, wordBits, output, place.shownName, spoolDirectory, clipped);
      !complaint.empty()) {
    CloseAudioFile(output, reason);
    return Failure(complaint);
  }
  if (!CloseAudioFile(output, reason)) return Failure(place.shownName + ": cannot write: " + reason);
  if (wordBits > outputShape.fileBits && !outputShape.floating) {
    std::string line = place.shownName + ": " + std::to_string(wordBits) + "-bit words rounded to " +
                       WordsOfShape(outputShape);
    if (clipped > 0) line += ", " + std::to_string(clipped) + " samples clipped";
    Tell(line);
  }
  AudioJobResult done;
  done.end = AudioJobEnd::Complete;
  if (!place.named) {
    RunFiles delivery;
    delivery.spoolDirectory = spoolDirectory;
    delivery.output.shownName = place.shownName;
    delivery.output.fd = std::exchange(place.stream.fd, -1);
    delivery.output.spoolFd = std::exchange(target.fd, -1);
    const Delivery delivered = DeliverSpooledOutput(delivery);
    CloseRunFiles(delivery);
    if (!delivered.complaint.empty()) {
      done.end = AudioJobEnd::Failed;
      done.messages.push_back(delivered.complaint);
    }
    done.brokenPipe = delivered.brokenPipe;
  }
  return done;
}
