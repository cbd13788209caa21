// The whole-file yardstick: the strongest plain FFTW3f loop a user would write
// for binslide's job on a 16-bit file, one thread, one pread and one pwrite
// per block. Each block is read (zeros past the end), decoded to centred
// samples, transformed forward, moved by the same shift binslide applies (in
// place, each run of bins as one memory move), transformed back, scaled by
// 2^-12, rounded to the nearest whole number (ties to even, as binslide's
// encoder rounds), cut to 16 bits and written. The block
// count and the output length are binslide's (input length \ 8192 + 1
// blocks, the output never truncated). Its bytes are close to binslide's but
// not the same: FFTW computes otherwise.
//
// The plans come from the FFTW_PATIENT wisdom in the build folder
// (bench/fftw_plans.h), made by the first run that finds none, so a later
// run spends well under a millisecond planning. The block's work is
// bench/fftw_block.cpp, built for the machine it is built on.
//
//   fftw_file_loop INPUT OUTPUT SHIFT
//
// Prints on standard error how long planning took and whether the wisdom was
// loaded or made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/fftw_block.h"
#include "bench/fftw_plans.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void ReadBlock(int fd, off_t offset, std::uint16_t* words) {
  const ssize_t got = ::pread(fd, words, kFftwBlockBytes, offset);
  if (got < 0) Fail("pread");
  // A short read is the end of the file (a regular file gives the whole
  // block otherwise); the rest reads as zeros.
  std::memset(reinterpret_cast<unsigned char*>(words) + got, 0, kFftwBlockBytes - static_cast<std::size_t>(got));
}

void WriteBlock(int fd, off_t offset, const std::uint16_t* words) {
  if (::pwrite(fd, words, kFftwBlockBytes, offset) != static_cast<ssize_t>(kFftwBlockBytes)) Fail("pwrite");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT SHIFT\n", argv[0]);
    return 2;
  }
  const int shift = std::atoi(argv[3]);
  if (shift < -(kFftwPoints / 2 - 1) || shift > kFftwPoints / 2 - 1) {
    std::fprintf(stderr, "shift must lie in -2047..2047\n");
    return 2;
  }
  const int input = ::open(argv[1], O_RDONLY);
  if (input < 0) Fail(argv[1]);
  const int output = ::open(argv[2], O_WRONLY | O_CREAT, 0666);
  if (output < 0) Fail(argv[2]);
  struct stat status {};
  if (::fstat(input, &status) != 0) Fail("fstat");
  const long long blockCount = static_cast<long long>(status.st_size) / static_cast<long long>(kFftwBlockBytes) + 1;

  auto* words = static_cast<std::uint16_t*>(fftwf_malloc(kFftwBlockBytes));
  FftwPeer peer = CreateFftwPeer("fftw_file_loop");
  if (words == nullptr || peer.forward == nullptr) {
    std::fprintf(stderr, "fftw_file_loop: no plan\n");
    return 1;
  }
  std::fprintf(stderr, "fftw_file_loop: planning took %.3f ms (%s %s)\n", peer.planningMilliseconds,
               peer.fromWisdom ? "FFTW_PATIENT wisdom loaded from" : "FFTW_PATIENT, wisdom saved to",
               FftwWisdomFile());

  for (long long b = 0; b < blockCount; ++b) {
    const off_t offset = static_cast<off_t>(b) * static_cast<off_t>(kFftwBlockBytes);
    ReadBlock(input, offset, words);
    FftwProcessBlock(peer, shift, words, words);
    WriteBlock(output, offset, words);
  }

  DestroyFftwPeer(peer);
  fftwf_free(words);
  if (::close(output) != 0) Fail("close");
  ::close(input);
  return 0;
}
