// The whole-file yardstick: the strongest plain FFTW3f loop a user would write
// for binslide's job on a file of 2-, 4-, 8- or 16-bit words (16 unless
// told), one thread, one pread and one pwrite per block. Each block of 4096
// words is read (zeros past the end), decoded to centred samples, transformed
// forward, moved by the same shift binslide applies (in place, each run of
// bins as one memory move), transformed back, scaled by 2^-12, rounded to the
// nearest whole number (ties to even, as binslide's encoder rounds), cut to
// the word length and written, the words laid out as binslide lays them. The
// block count and the output length are binslide's (input length \ block
// bytes + 1 blocks, the output never truncated). Its bytes are close to
// binslide's but not the same: FFTW computes otherwise.
//
// The plans come from the FFTW_PATIENT wisdom in the build folder
// (bench/fftw_plans.h), made by the first run that finds none, so a later
// run spends well under a millisecond planning. The block's work is
// bench/fftw_block.cpp, built for the machine it is built on.
//
//   fftw_file_loop INPUT OUTPUT SHIFT [WORD_BITS]
//
// Prints on standard error how long planning took and whether the wisdom was
// loaded or made.
#include <cstddef>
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

void ReadBlock(int fd, off_t offset, unsigned char* bytes, std::size_t blockBytes) {
  const ssize_t got = ::pread(fd, bytes, blockBytes, offset);
  if (got < 0) Fail("pread");
  // A short read is the end of the file (a regular file gives the whole
  // block otherwise); the rest reads as zeros.
  std::memset(bytes + got, 0, blockBytes - static_cast<std::size_t>(got));
}

void WriteBlock(int fd, off_t offset, const unsigned char* bytes, std::size_t blockBytes) {
  if (::pwrite(fd, bytes, blockBytes, offset) != static_cast<ssize_t>(blockBytes)) Fail("pwrite");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT SHIFT [WORD_BITS]\n", argv[0]);
    return 2;
  }
  const int shift = std::atoi(argv[3]);
  if (shift < -(kFftwPoints / 2 - 1) || shift > kFftwPoints / 2 - 1) {
    std::fprintf(stderr, "shift must lie in -2047..2047\n");
    return 2;
  }
  char* end = nullptr;
  const long bitsAsked = argc == 5 ? std::strtol(argv[4], &end, 10) : 16;
  if ((argc == 5 && *end != '\0') || !IsWordLength(bitsAsked)) {
    std::fprintf(stderr, "the word length must be 2, 4, 8 or 16 bits\n");
    return 2;
  }
  const int wordBits = static_cast<int>(bitsAsked);
  const std::size_t blockBytes = FftwBlockBytes(wordBits);
  const int input = ::open(argv[1], O_RDONLY);
  if (input < 0) Fail(argv[1]);
  const int output = ::open(argv[2], O_WRONLY | O_CREAT, 0666);
  if (output < 0) Fail(argv[2]);
  struct stat status {};
  if (::fstat(input, &status) != 0) Fail("fstat");
  const long long blockCount = static_cast<long long>(status.st_size) / static_cast<long long>(blockBytes) + 1;

  auto* words = static_cast<unsigned char*>(fftwf_malloc(blockBytes));
  FftwPeer peer = CreateFftwPeer("fftw_file_loop");
  if (words == nullptr || peer.forward == nullptr) {
    std::fprintf(stderr, "fftw_file_loop: no plan\n");
    return 1;
  }
  std::fprintf(stderr, "fftw_file_loop: planning took %.3f ms (%s %s)\n", peer.planningMilliseconds,
               peer.fromWisdom ? "FFTW_PATIENT wisdom loaded from" : "FFTW_PATIENT, wisdom saved to",
               FftwWisdomFile());

  for (long long b = 0; b < blockCount; ++b) {
    const off_t offset = static_cast<off_t>(b) * static_cast<off_t>(blockBytes);
    ReadBlock(input, offset, words, blockBytes);
    FftwProcessBlock(peer, wordBits, shift, words, words);
    WriteBlock(output, offset, words, blockBytes);
  }

  DestroyFftwPeer(peer);
  fftwf_free(words);
  if (::close(output) != 0) Fail("close");
  ::close(input);
  return 0;
}
