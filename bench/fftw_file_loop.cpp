// The whole-file yardstick: a plain FFTW3f loop doing binslide's job on a
// 16-bit file, one thread, one block per read and per write. Each block is
// read (zeros past the end), decoded to centred samples, transformed forward,
// moved by the same shift binslide applies, transformed back, scaled by 2^-12,
// encoded and written. The block count and the output length are binslide's
// (input length \ 8192 + 1 blocks, the output never truncated). Its bytes are
// not binslide's: FFTW rounds otherwise; only the work is the same.
//
//   fftw_file_loop INPUT OUTPUT SHIFT
//
// Prints the time spent planning on standard error.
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

// The spectrum index (frequency 0..4095, FFTW's order) that lands at each
// index of the inverse's input: binslide's shift of both halves away from
// zero (or toward it), its filling of the emptied bins, and its move down by
// one, after which the mean's place holds the former frequency 4095.
void FillShiftMap(int shift, int (&map)[kPoints]) {
  int shifted[kPoints];
  for (int f = 0; f < kPoints; ++f) {
    if (shift >= 0) {
      if (f < kHalf) shifted[f] = f >= shift ? f - shift : 0;
      else shifted[f] = f <= kPoints - 1 - shift ? f + shift : kPoints - 1;
    } else {
      const int t = -shift;
      if (f <= kHalf - 1 - t) shifted[f] = f + t;
      else if (f >= kHalf + t) shifted[f] = f - t;
      else shifted[f] = kHalf - 1;
    }
  }
  for (int q = 1; q < kPoints; ++q) map[q] = shifted[q];
  map[0] = shifted[kPoints - 1];
}

void ReadBlock(int fd, unsigned char* block) {
  std::size_t done = 0;
  while (done < kBlockBytes) {
    const ssize_t got = ::read(fd, block + done, kBlockBytes - done);
    if (got < 0) Fail("read");
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  std::memset(block + done, 0, kBlockBytes - done);
}

void WriteBlock(int fd, const unsigned char* block) {
  std::size_t done = 0;
  while (done < kBlockBytes) {
    const ssize_t put = ::write(fd, block + done, kBlockBytes - done);
    if (put <= 0) Fail("write");
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT SHIFT\n", argv[0]);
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

  auto* time = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kPoints));
  auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kPoints));
  const auto planStart = std::chrono::steady_clock::now();
  fftwf_plan forward = fftwf_plan_dft_1d(kPoints, time, spectrum, FFTW_FORWARD, FFTW_MEASURE);
  fftwf_plan inverse = fftwf_plan_dft_1d(kPoints, time, spectrum, FFTW_BACKWARD, FFTW_MEASURE);
  const auto planEnd = std::chrono::steady_clock::now();
  std::fprintf(stderr, "fftw_file_loop: planning took %.1f ms\n",
               std::chrono::duration<double, std::milli>(planEnd - planStart).count());
  int map[kPoints];
  FillShiftMap(shift, map);

  unsigned char block[kBlockBytes];
  for (long long b = 0; b < blockCount; ++b) {
    ReadBlock(input, block);
    for (int n = 0; n < kPoints; ++n) {
      const unsigned word = block[2 * n] | (unsigned(block[2 * n + 1]) << 8);
      time[n][0] = static_cast<float>(static_cast<int>(word) - 32768);
      time[n][1] = 0.0f;
    }
    fftwf_execute(forward);
    for (int q = 0; q < kPoints; ++q) {
      time[q][0] = spectrum[map[q]][0];
      time[q][1] = spectrum[map[q]][1];
    }
    fftwf_execute(inverse);
    for (int n = 0; n < kPoints; ++n) {
      const long word = std::lrintf(spectrum[n][0] * (1.0f / kPoints) + 32768.0f);
      block[2 * n] = static_cast<unsigned char>(word & 0xFF);
      block[2 * n + 1] = static_cast<unsigned char>((word >> 8) & 0xFF);
    }
    WriteBlock(output, block);
  }

  fftwf_destroy_plan(inverse);
  fftwf_destroy_plan(forward);
  fftwf_free(spectrum);
  fftwf_free(time);
  if (::close(output) != 0) Fail("close");
  ::close(input);
  return 0;
}
