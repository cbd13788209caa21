// libsndfile, spoken here only: the marks that tell an audio file by its
// content, the shape of a file, the frames, the metadata carried over, and
// the output's format by its name.
// Divisions: the handle; the marks; the shape; reading; the output's
// format; writing.
#include "companion/audio_file.h"

#ifdef BINSLIDE_HAVE_SNDFILE
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- the handle

namespace {

// The variable-length records, at sizes no real file comes near.
using BroadcastRecord = SF_BROADCAST_INFO_VAR(16384);
using CartRecord = SF_CART_INFO_VAR(16384);
using CueRecord = SF_CUES_VAR(1024);

}  // namespace

namespace {

// The file under the library, through its virtual I/O: its reads and writes
// of a few KiB each gathered in a buffer of 1 MiB, so that a step costs no
// system call of its own. The first failure's errno is kept for the message.
struct BufferedFile {
  int fd = -1;
  sf_count_t position = 0;     // where the library stands
  sf_count_t length = 0;       // the file's length, with the writes still buffered
  std::vector<char> buffer;
  sf_count_t bufferStart = 0;  // the file position of buffer[0]
  std::size_t buffered = 0;    // the bytes of buffer that stand for the file
  bool dirty = false;          // they hold writes the file has not had
  int error = 0;
};

constexpr std::size_t kBufferBytes = 1 << 20;

bool Flush(BufferedFile& file) {
  if (!file.dirty) return file.error == 0;
  std::size_t done = 0;
  while (done < file.buffered) {
    const ssize_t n = ::pwrite(file.fd, file.buffer.data() + done, file.buffered - done,
                               static_cast<off_t>(file.bufferStart) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (file.error == 0) file.error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  file.dirty = false;
  return file.error == 0;
}

sf_count_t LengthOf(void* data) { return static_cast<BufferedFile*>(data)->length; }

sf_count_t SeekIn(sf_count_t offset, int whence, void* data) {
  BufferedFile& file = *static_cast<BufferedFile*>(data);
  const sf_count_t from = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.length : 0;
  if (from + offset < 0) return -1;
  file.position = from + offset;
  return file.position;
}

sf_count_t ReadFrom(void* to, sf_count_t count, void* data) {
  BufferedFile& file = *static_cast<BufferedFile*>(data);
  char* out = static_cast<char*>(to);
  sf_count_t done = 0;
  while (done < count) {
    const sf_count_t end = file.bufferStart + static_cast<sf_count_t>(file.buffered);
    if (file.position >= file.bufferStart && file.position < end) {
      const sf_count_t take = std::min(count - done, end - file.position);
      std::memcpy(out + done, file.buffer.data() + (file.position - file.bufferStart), static_cast<std::size_t>(take));
      done += take;
      file.position += take;
      continue;
    }
    if (!Flush(file)) break;
    file.bufferStart = file.position;
    file.buffered = 0;
    ssize_t n;
    while ((n = ::pread(file.fd, file.buffer.data(), file.buffer.size(), static_cast<off_t>(file.position))) < 0 &&
           errno == EINTR) {
    }
    if (n < 0 && file.error == 0) file.error = errno;
    if (n <= 0) break;
    file.buffered = static_cast<std::size_t>(n);
  }
  return done;
}

sf_count_t WriteTo(const void* from, sf_count_t count, void* data) {
  BufferedFile& file = *static_cast<BufferedFile*>(data);
  const char* in = static_cast<const char*>(from);
  sf_count_t done = 0;
  while (done < count) {
    const bool follows = file.dirty && file.position == file.bufferStart + static_cast<sf_count_t>(file.buffered);
    if (!follows || file.buffered == file.buffer.size()) {
      if (!Flush(file)) break;
      file.bufferStart = file.position;
      file.buffered = 0;
      file.dirty = true;
    }
    const auto take = static_cast<std::size_t>(std::min<sf_count_t>(
        count - done, static_cast<sf_count_t>(file.buffer.size() - file.buffered)));
    std::memcpy(file.buffer.data() + file.buffered, in + done, take);
    file.buffered += take;
    done += static_cast<sf_count_t>(take);
    file.position += static_cast<sf_count_t>(take);
    file.length = std::max(file.length, file.position);
  }
  return done;
}

sf_count_t TellOf(void* data) { return static_cast<BufferedFile*>(data)->position; }

SF_VIRTUAL_IO kBufferedIo = {LengthOf, SeekIn, ReadFrom, WriteTo, TellOf};

// The library's file on a descriptor of the caller's, through the buffer.
SNDFILE* OpenBuffered(int fd, int mode, SF_INFO& info, std::unique_ptr<BufferedFile>& file) {
  file = std::make_unique<BufferedFile>();
  file->fd = fd;
  file->buffer.resize(kBufferBytes);
  struct stat status {};
  if (::fstat(fd, &status) == 0) file->length = status.st_size;
  return sf_open_virtual(&kBufferedIo, mode, &info, file.get());
}

}  // namespace

struct AudioFileHandle {
  SNDFILE* sound = nullptr;
  std::unique_ptr<BufferedFile> file;  // under `sound`, which it outlives
  // What the input carried, read once at the open, for the output.
  std::vector<std::pair<int, std::string>> strings;
  std::unique_ptr<BroadcastRecord> broadcast;
  std::unique_ptr<CartRecord> cart;
  std::unique_ptr<CueRecord> cues;
  std::unique_ptr<SF_INSTRUMENT> instrument;
  std::vector<int> channelMap;
};

void AudioFileHandleRelease::operator()(AudioFileHandle* handle) const {
  if (handle->sound != nullptr) sf_close(handle->sound);
  delete handle;
}

namespace {

// ---------------------------------------------------------------- the marks

struct Mark {
  std::string_view first;      // at byte 0
  std::string_view second;     // at byte 8 when not empty (a RIFF or IFF form's type)
  std::string_view extension;  // not empty: a weak mark, which counts only in a file named so
};

using namespace std::string_view_literals;
constexpr Mark kMarks[] = {
    {"RIFF"sv, "WAVE"sv, ""sv},
    {"RIFX"sv, "WAVE"sv, ""sv},
    {"RF64"sv, "WAVE"sv, ""sv},
    {"BW64"sv, "WAVE"sv, ""sv},
    {"FORM"sv, "AIFF"sv, ""sv},
    {"FORM"sv, "AIFC"sv, ""sv},
    {"FORM"sv, "8SVX"sv, ""sv},
    {"FORM"sv, "16SV"sv, ""sv},
    {"riff\x2E\x91\xCF\x11"sv, ""sv, ""sv},  // Sony Wave64's GUID
    {".snd"sv, ""sv, ""sv},
    {"dns."sv, ""sv, ""sv},
    {"fLaC"sv, ""sv, ""sv},
    {"OggS"sv, ""sv, ""sv},
    {"caff"sv, ""sv, ""sv},
    {"NIST_1A"sv, ""sv, ""sv},
    {"Creative Voice File"sv, ""sv, ""sv},
    {"fap "sv, ""sv, ""sv},
    {" paf"sv, ""sv, ""sv},
    {"2BIT"sv, ""sv, ""sv},
    {"PVF1"sv, ""sv, ""sv},
    {"Extended Instrument:"sv, ""sv, ""sv},
    {"ALawSoundFile**"sv, ""sv, ""sv},
    {"MATLAB 5.0 MAT-file"sv, ""sv, ""sv},
    {"ID3"sv, ""sv, ""sv},
    // The library opens a raw file that begins with these as well (01 04
    // is the word 0x0401 of any 16-bit raw file, and it reads one as an MPC
    // 2000 file, header and all), so they need the name to agree.
    {"\x64\xA3\x01\x00"sv, ""sv, "sf"sv},  // IRCAM, in either byte order
    {"\x00\x01\xA3\x64"sv, ""sv, "sf"sv},
    {"\x64\xA3\x02\x00"sv, ""sv, "sf"sv},
    {"\x00\x02\xA3\x64"sv, ""sv, "sf"sv},
    {"\x64\xA3\x03\x00"sv, ""sv, "sf"sv},
    {"\x00\x03\xA3\x64"sv, ""sv, "sf"sv},
    {"\x64\xA3\x04\x00"sv, ""sv, "sf"sv},
    {"\x00\x04\xA3\x64"sv, ""sv, "sf"sv},
    {"\xF0\x7E"sv, ""sv, "sds"sv},  // MIDI sample dump
    {"\x01\x04"sv, ""sv, "snd"sv},  // Akai MPC 2000
};

// The extension of a file's name, in lower case; "" for none.
std::string ExtensionOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size()) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

const Mark* MarkOf(std::string_view start, const std::string& name) {
  for (const Mark& mark : kMarks) {
    if (!start.starts_with(mark.first)) continue;
    if (!mark.second.empty() && start.substr(std::min<std::size_t>(8, start.size())).substr(0, 4) != mark.second) {
      continue;
    }
    if (!mark.extension.empty() && ExtensionOf(name) != mark.extension) continue;
    return &mark;
  }
  return nullptr;
}

// ---------------------------------------------------------------- the shape

std::string FormatName(int format) {
  SF_FORMAT_INFO info {};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "";
  return info.name;
}

void DescribeCoding(AudioShape& shape) {
  const int coding = shape.format & SF_FORMAT_SUBMASK;
  shape.floating = coding == SF_FORMAT_FLOAT || coding == SF_FORMAT_DOUBLE;
  shape.fileBits = 16;
  shape.exact = false;
  switch (coding) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_DPCM_8:
      shape.fileBits = 8;
      shape.exact = true;
      break;
    case SF_FORMAT_PCM_16: case SF_FORMAT_DPCM_16: case SF_FORMAT_ALAC_16: case SF_FORMAT_DWVW_16:
      shape.exact = true;
      break;
    case SF_FORMAT_PCM_24: case SF_FORMAT_DWVW_24: case SF_FORMAT_ALAC_20: case SF_FORMAT_ALAC_24:
      shape.fileBits = 24;
      break;
    case SF_FORMAT_PCM_32: case SF_FORMAT_ALAC_32:
      shape.fileBits = 32;
      break;
    default:  // floating point, and the lossy codings the library hands over as 16-bit samples
      break;
  }
  const std::string container = FormatName(shape.format & SF_FORMAT_TYPEMASK);
  const std::string samples = FormatName(coding);
  shape.description = container.empty() ? samples : samples.empty() ? container : container + ", " + samples;
}

AudioShape ShapeOf(const SF_INFO& info) {
  AudioShape shape;
  shape.format = info.format;
  shape.channels = info.channels;
  shape.frames = info.frames;
  shape.rate = info.samplerate;
  DescribeCoding(shape);
  return shape;
}

void KeepMetadata(AudioFileHandle& handle, int channels) {
  SNDFILE* sound = handle.sound;
  for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
    if (const char* text = sf_get_string(sound, kind); text != nullptr) handle.strings.emplace_back(kind, text);
  }
  auto broadcast = std::make_unique<BroadcastRecord>();
  if (sf_command(sound, SFC_GET_BROADCAST_INFO, broadcast.get(), sizeof *broadcast) == SF_TRUE) {
    handle.broadcast = std::move(broadcast);
  }
  auto cart = std::make_unique<CartRecord>();
  if (sf_command(sound, SFC_GET_CART_INFO, cart.get(), sizeof *cart) == SF_TRUE) handle.cart = std::move(cart);
  auto cues = std::make_unique<CueRecord>();
  if (sf_command(sound, SFC_GET_CUE, cues.get(), sizeof *cues) == SF_TRUE && cues->cue_count > 0) {
    handle.cues = std::move(cues);
  }
  auto instrument = std::make_unique<SF_INSTRUMENT>();
  if (sf_command(sound, SFC_GET_INSTRUMENT, instrument.get(), sizeof *instrument) == SF_TRUE) {
    handle.instrument = std::move(instrument);
  }
  std::vector<int> map(static_cast<std::size_t>(channels));
  if (sf_command(sound, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
    handle.channelMap = std::move(map);
  }
}

}  // namespace

AudioProbe ProbeAudioFile(int fd, const std::string& name, AudioFile& file, std::string& reason) {
  std::array<char, 32> start {};
  ssize_t n;
  while ((n = ::pread(fd, start.data(), start.size(), 0)) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    reason = std::strerror(errno);
    return AudioProbe::Unreadable;
  }
  const Mark* mark = MarkOf(std::string_view(start.data(), static_cast<std::size_t>(n)), name);
  if (mark == nullptr) return AudioProbe::Raw;

  SF_INFO info {};
  std::unique_ptr<BufferedFile> buffered;
  SNDFILE* sound = OpenBuffered(fd, SFM_READ, info, buffered);
  if (sound == nullptr) {
    reason = buffered->error != 0 ? std::strerror(buffered->error) : sf_strerror(nullptr);
    return AudioProbe::Unreadable;
  }
  file.handle.reset(new AudioFileHandle);
  file.handle->sound = sound;
  file.handle->file = std::move(buffered);
  file.shape = ShapeOf(info);
  if (info.channels > 0) KeepMetadata(*file.handle, info.channels);
  // The library reads as many frames as the file holds when a header gives
  // more (a file cut short, or a stream's header written before its length
  // was known) and says so only in its log, as "data : N (should be M)".
  std::vector<char> log(16384);
  sf_command(sound, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  const std::string_view text(log.data());
  for (std::size_t line = 0; line < text.size();) {
    const std::size_t end = std::min(text.find('\n', line), text.size());
    const std::string_view entry = text.substr(line, end - line);
    if ((entry.starts_with("data :") || entry.starts_with("SSND :")) && entry.find("(should be") != entry.npos) {
      file.shape.shortOfItsHeader = true;
    }
    line = end + 1;
  }
  return AudioProbe::Audio;
}

// ---------------------------------------------------------------- reading

std::int64_t ReadAudioFrames(AudioFile& file, std::size_t frames, InterleavedSamples& samples, std::string& reason) {
  SNDFILE* sound = file.handle->sound;
  const std::size_t count = frames * static_cast<std::size_t>(file.shape.channels);
  sf_count_t read;
  if (file.shape.floating) {
    samples.reals.resize(count);
    read = sf_readf_double(sound, samples.reals.data(), static_cast<sf_count_t>(frames));
  } else if (file.shape.fileBits <= 16) {
    samples.shorts.resize(count);
    read = sf_readf_short(sound, samples.shorts.data(), static_cast<sf_count_t>(frames));
  } else {
    samples.integers.resize(count);
    read = sf_readf_int(sound, samples.integers.data(), static_cast<sf_count_t>(frames));
  }
  if (read < 0 || (read == 0 && sf_error(sound) != SF_ERR_NO_ERROR)) {
    const int error = file.handle->file->error;
    reason = error != 0 ? std::strerror(error) : sf_strerror(sound);
    return -1;
  }
  return read;
}

// ---------------------------------------------------------------- the output's format

namespace {

// The container an extension names, as the library lists them, with the
// other spellings sox takes; 0 for none.
int ContainerNamed(const std::string& extension) {
  static constexpr std::pair<std::string_view, int> kOtherSpellings[] = {
      {"aif", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"snd", SF_FORMAT_AU}, {"ogg", SF_FORMAT_OGG},
      {"opus", SF_FORMAT_OGG}, {"8svx", SF_FORMAT_SVX}, {"iff", SF_FORMAT_SVX}, {"bwf", SF_FORMAT_WAV},
      {"wave", SF_FORMAT_WAV},
  };
  if (extension.empty()) return 0;
  for (const auto& [spelling, container] : kOtherSpellings) {
    if (extension == spelling) return container;
  }
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int k = 0; k < count; ++k) {
    SF_FORMAT_INFO info {};
    info.format = k;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || info.extension == nullptr) continue;
    if (extension == info.extension) return info.format & SF_FORMAT_TYPEMASK;
  }
  return 0;
}

bool Takes(int format, const AudioShape& input) {
  SF_INFO info {};
  info.format = format;
  info.channels = input.channels;
  info.samplerate = input.rate;
  return sf_format_check(&info) == SF_TRUE;
}

}  // namespace

bool ChooseOutputShape(const AudioShape& input, const std::string& inputName, const std::string& outputName,
                       AudioShape& output, std::string& reason) {
  output = input;
  const std::string extension = ExtensionOf(outputName);
  const int container = ContainerNamed(extension);
  const int inputContainer = input.format & SF_FORMAT_TYPEMASK;
  if (container == 0 || extension == ExtensionOf(inputName) || container == inputContainer) return true;

  const int coding = input.format & SF_FORMAT_SUBMASK;
  std::vector<int> candidates = {coding};
  if (input.floating) {
    candidates.insert(candidates.end(), {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
  } else if (input.fileBits == 8) {
    candidates.insert(candidates.end(), {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16});
  } else if (input.fileBits == 24) {
    candidates.insert(candidates.end(), {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_PCM_16});
  } else if (input.fileBits == 32) {
    candidates.insert(candidates.end(), {SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
  } else {
    candidates.push_back(SF_FORMAT_PCM_16);
  }
  candidates.push_back(SF_FORMAT_VORBIS);  // Ogg takes nothing else of these
  for (const int each : candidates) {
    const int format = container | each;
    if (!Takes(format, input)) continue;
    output.format = format;
    DescribeCoding(output);
    return true;
  }
  reason = "no sample coding of " + FormatName(container) + " holds " +
           std::to_string(input.channels) + " channels at " + std::to_string(input.rate) + " Hz";
  return false;
}

// ---------------------------------------------------------------- writing

bool OpenAudioOutput(int fd, const AudioFile& input, const AudioShape& shape, AudioFile& output,
                     std::string& reason) {
  SF_INFO info {};
  info.format = shape.format;
  info.channels = shape.channels;
  info.samplerate = shape.rate;
  std::unique_ptr<BufferedFile> buffered;
  SNDFILE* sound = OpenBuffered(fd, SFM_WRITE, info, buffered);
  if (sound == nullptr) {
    reason = buffered->error != 0 ? std::strerror(buffered->error) : sf_strerror(nullptr);
    return false;
  }
  output.handle.reset(new AudioFileHandle);
  output.handle->sound = sound;
  output.handle->file = std::move(buffered);
  output.shape = shape;
  // Each is taken where the format has a place for it and refused quietly
  // where it has none (a FLAC file has no cue chunk).
  const AudioFileHandle& from = *input.handle;
  for (const auto& [kind, text] : from.strings) sf_set_string(sound, kind, text.c_str());
  // The variable records are handed over at the size their text takes: the
  // library refuses one larger than the largest it writes.
  if (from.broadcast) {
    const std::size_t size = offsetof(BroadcastRecord, coding_history) +
                             std::min<std::size_t>(from.broadcast->coding_history_size, 16384);
    sf_command(sound, SFC_SET_BROADCAST_INFO, from.broadcast.get(),
               static_cast<int>(std::max(size, sizeof(SF_BROADCAST_INFO))));
  }
  if (from.cart) {
    const std::size_t size = offsetof(CartRecord, tag_text) + std::min<std::size_t>(from.cart->tag_text_size, 16384);
    sf_command(sound, SFC_SET_CART_INFO, from.cart.get(), static_cast<int>(std::max(size, sizeof(SF_CART_INFO))));
  }
  if (from.cues) sf_command(sound, SFC_SET_CUE, from.cues.get(), sizeof *from.cues);
  if (from.instrument) sf_command(sound, SFC_SET_INSTRUMENT, from.instrument.get(), sizeof *from.instrument);
  if (!from.channelMap.empty() && static_cast<int>(from.channelMap.size()) == shape.channels) {
    std::vector<int> map = from.channelMap;
    sf_command(sound, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
  }
  return true;
}

bool WriteAudioFrames(AudioFile& output, const InterleavedSamples& samples, std::size_t frames,
                      std::string& reason) {
  SNDFILE* sound = output.handle->sound;
  // The library's own scaling from integers is exact for every integer
  // coding (it keeps the top bits); from reals it would scale 16-bit samples
  // by 32767, so integers are what it is given but for floating point.
  // (Reading, it scales by 32768 either way.)
  const auto count = static_cast<sf_count_t>(frames);
  const sf_count_t written = output.shape.floating       ? sf_writef_double(sound, samples.reals.data(), count)
                             : output.shape.fileBits <= 16 ? sf_writef_short(sound, samples.shorts.data(), count)
                                                           : sf_writef_int(sound, samples.integers.data(), count);
  if (written == static_cast<sf_count_t>(frames)) return true;
  const int error = output.handle->file->error;
  reason = error != 0 ? std::strerror(error) : sf_strerror(sound);
  return false;
}

bool CloseAudioFile(AudioFile& file, std::string& reason) {
  if (!file.handle || file.handle->sound == nullptr) return true;
  SNDFILE* sound = std::exchange(file.handle->sound, nullptr);
  const int failure = sf_error(sound);
  const std::string said = failure != SF_ERR_NO_ERROR ? sf_strerror(sound) : "";
  // The close writes the header's lengths, through the buffer, then the
  // buffer goes to the file.
  const int closed = sf_close(sound);
  BufferedFile& buffered = *file.handle->file;
  const bool flushed = Flush(buffered);
  if (failure == SF_ERR_NO_ERROR && closed == 0 && flushed) return true;
  reason = buffered.error != 0 ? std::strerror(buffered.error) : !said.empty() ? said : sf_error_number(closed);
  return false;
}

#else  // BINSLIDE_HAVE_SNDFILE

// A build without libsndfile: every input is raw words, and nothing below
// the probe is ever reached.
struct AudioFileHandle {};
void AudioFileHandleRelease::operator()(AudioFileHandle* handle) const { delete handle; }
AudioProbe ProbeAudioFile(int, const std::string&, AudioFile&, std::string&) { return AudioProbe::Raw; }
std::int64_t ReadAudioFrames(AudioFile&, std::size_t, InterleavedSamples&, std::string& reason) {
  reason = "no audio files in this build";
  return -1;
}
bool ChooseOutputShape(const AudioShape& input, const std::string&, const std::string&, AudioShape& output,
                       std::string&) {
  output = input;
  return true;
}
bool OpenAudioOutput(int, const AudioFile&, const AudioShape&, AudioFile&, std::string& reason) {
  reason = "no audio files in this build";
  return false;
}
bool WriteAudioFrames(AudioFile&, const InterleavedSamples&, std::size_t, std::string& reason) {
  reason = "no audio files in this build";
  return false;
}
bool CloseAudioFile(AudioFile&, std::string&) { return true; }

#endif  // BINSLIDE_HAVE_SNDFILE

WordLayout LayoutOf(const AudioShape& shape, int wordBits) {
  return {shape.channels, wordBits, shape.fileBits, shape.floating};
}
