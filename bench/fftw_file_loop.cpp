// The whole-file yardstick: the strongest plain FFTW3f loop a user would write
// for binslide's job on a 16-bit file, one thread, one pread and one pwrite
// per block. Each block is read (zeros past the end), decoded to centred
// samples, transformed forward in place, moved by the same shift binslide
// applies (in place, each run of bins as one memory move), transformed back
// in place, scaled by 2^-12, rounded to the nearest whole number (ties to
// even, as binslide's encoder rounds), cut to 16 bits and written. The block
// count and the output length are binslide's (input length \ 8192 + 1
// blocks, the output never truncated). Its bytes are close to binslide's but
// not the same: FFTW computes otherwise.
//
// The plans come from FFTW_PATIENT wisdom kept in a file: the first run
// plans patiently and saves the wisdom there, every later run loads it, so a
// run spends well under a millisecond planning. This target alone is built
// for the machine it is built on (-march=native): the decode and encode loops
// below are written for the compiler to vectorise, and FFTW picks its own
// vector code at run time anyway.
//
//   fftw_file_loop INPUT OUTPUT SHIFT WISDOM_FILE
//
// Prints on standard error how long planning took and whether the wisdom was
// loaded or made.
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPoints = 4096;
constexpr int kHalf = kPoints / 2;
constexpr std::size_t kBlockBytes = 2 * kPoints;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// One complex element: FFTW's interleaved layout, two floats.
struct Element {
  float re;
  float im;
};
static_assert(sizeof(Element) == sizeof(fftwf_complex));

// binslide's shift in place on the spectrum in FFTW's order (frequency
// 0..4095): both halves move away from zero (or toward it), the emptied bins
// are filled with copies of one bin, and then the mean's place takes the
// former frequency 4095 (binslide's move down by one, seen in this order).
// Within each half the sources and targets stay in that half, so one memmove
// per half is exact.
void ShiftInPlace(Element* data, int shift) {
  if (shift >= 0) {
    const int s = shift;
    const Element mean = data[0];
    const Element top = data[kPoints - 1];
    std::memmove(data + s, data, sizeof(Element) * (kHalf - s));
    std::memmove(data + kHalf, data + kHalf + s, sizeof(Element) * (kHalf - s));
    for (int f = 0; f < s; ++f) data[f] = mean;
    for (int f = kPoints - s; f < kPoints; ++f) data[f] = top;
  } else {
    const int t = -shift;
    const Element edge = data[kHalf - 1];
    std::memmove(data, data + t, sizeof(Element) * (kHalf - t));
    std::memmove(data + kHalf + t, data + kHalf, sizeof(Element) * (kHalf - t));
    for (int f = kHalf - t; f < kHalf + t; ++f) data[f] = edge;
  }
  data[0] = data[kPoints - 1];
}

void ReadBlock(int fd, off_t offset, std::uint16_t* words) {
  const ssize_t got = ::pread(fd, words, kBlockBytes, offset);
  if (got < 0) Fail("pread");
  // A short read is the end of the file (a regular file gives the whole
  // block otherwise); the rest reads as zeros.
  std::memset(reinterpret_cast<unsigned char*>(words) + got, 0, kBlockBytes - static_cast<std::size_t>(got));
}

void WriteBlock(int fd, off_t offset, const std::uint16_t* words) {
  if (::pwrite(fd, words, kBlockBytes, offset) != static_cast<ssize_t>(kBlockBytes)) Fail("pwrite");
}

// Little-endian words, as on every x86-64: the bytes are the words.
void Decode(const std::uint16_t* __restrict words, Element* __restrict data) {
  for (int n = 0; n < kPoints; ++n) {
    data[n].re = static_cast<float>(static_cast<int>(words[n]) - 32768);
    data[n].im = 0.0f;
  }
}

// The scaling by 2^-12 is exact; the conversion rounds in the processor's
// mode, round to nearest with ties to even, which nothing here changes.
void Encode(const Element* __restrict data, std::uint16_t* __restrict words) {
  for (int n = 0; n < kPoints; ++n) {
    const int whole = static_cast<int>(std::rint(data[n].re * (1.0f / kPoints)));
    words[n] = static_cast<std::uint16_t>(whole + 32768);
  }
}

// Both plans, from the wisdom file when it holds them, else planned with
// FFTW_PATIENT and saved there. Returns the milliseconds taken.
double MakePlans(const char* wisdomFile, Element* data, fftwf_plan& forward, fftwf_plan& inverse) {
  const auto start = std::chrono::steady_clock::now();
  auto* buffer = reinterpret_cast<fftwf_complex*>(data);
  const bool loaded = fftwf_import_wisdom_from_filename(wisdomFile) != 0;
  if (loaded) {
    forward = fftwf_plan_dft_1d(kPoints, buffer, buffer, FFTW_FORWARD, FFTW_PATIENT | FFTW_WISDOM_ONLY);
    inverse = fftwf_plan_dft_1d(kPoints, buffer, buffer, FFTW_BACKWARD, FFTW_PATIENT | FFTW_WISDOM_ONLY);
  }
  const bool fromWisdom = forward != nullptr && inverse != nullptr;
  if (!fromWisdom) {
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
    forward = fftwf_plan_dft_1d(kPoints, buffer, buffer, FFTW_FORWARD, FFTW_PATIENT);
    inverse = fftwf_plan_dft_1d(kPoints, buffer, buffer, FFTW_BACKWARD, FFTW_PATIENT);
    if (!forward || !inverse) {
      std::fprintf(stderr, "fftw_file_loop: no plan\n");
      std::exit(1);
    }
  }
  const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!fromWisdom && fftwf_export_wisdom_to_filename(wisdomFile) == 0) {
    std::fprintf(stderr, "fftw_file_loop: cannot save the wisdom to %s\n", wisdomFile);
  }
  std::fprintf(stderr, "fftw_file_loop: planning took %.3f ms (%s %s)\n", milliseconds,
               fromWisdom ? "FFTW_PATIENT wisdom loaded from" : "FFTW_PATIENT, wisdom saved to", wisdomFile);
  return milliseconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT SHIFT WISDOM_FILE\n", argv[0]);
    return 2;
  }
  const int shift = std::atoi(argv[3]);
  if (shift < -(kHalf - 1) || shift > kHalf - 1) {
    std::fprintf(stderr, "shift must lie in -2047..2047\n");
    return 2;
  }
  const int input = ::open(argv[1], O_RDONLY);
  if (input < 0) Fail(argv[1]);
  const int output = ::open(argv[2], O_WRONLY | O_CREAT, 0666);
  if (output < 0) Fail(argv[2]);
  struct stat status {};
  if (::fstat(input, &status) != 0) Fail("fstat");
  const long long blockCount = static_cast<long long>(status.st_size) / static_cast<long long>(kBlockBytes) + 1;

  auto* data = static_cast<Element*>(fftwf_malloc(sizeof(Element) * kPoints));
  auto* words = static_cast<std::uint16_t*>(fftwf_malloc(kBlockBytes));
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
  MakePlans(argv[4], data, forward, inverse);

  for (long long b = 0; b < blockCount; ++b) {
    const off_t offset = static_cast<off_t>(b) * static_cast<off_t>(kBlockBytes);
    ReadBlock(input, offset, words);
    Decode(words, data);
    fftwf_execute(forward);
    ShiftInPlace(data, shift);
    fftwf_execute(inverse);
    Encode(data, words);
    WriteBlock(output, offset, words);
  }

  fftwf_destroy_plan(inverse);
  fftwf_destroy_plan(forward);
  fftwf_free(words);
  fftwf_free(data);
  if (::close(output) != 0) Fail("close");
  ::close(input);
  return 0;
}
