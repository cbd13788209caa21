// Small helpers that many test files need: which ending a call raised, a
// repeatable pseudo-random stream, the FNV-1a hash the pinned outputs are
// recorded with, reading a pipe dry, and trimming the blanks a screen row
// ends with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/run_time_errors.h"
#include "spectral/engine_kind.h"

// ---------------------------------------------------------------- endings raised

// The ending a call raised (a run-time error, a break or the normal end), or
// nothing when it returned.
template <typename Call>
std::optional<RunTimeError> EndingRaisedBy(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const RunTimeError& ending) {
    return ending;
  }
  return std::nullopt;
}

// The number of the run-time error a call raised; 0 when it returned.
template <typename Call>
int ErrorNumberRaisedBy(Call&& call) {
  const std::optional<RunTimeError> ending = EndingRaisedBy(std::forward<Call>(call));
  return ending ? ending->number : 0;
}

// How a call ended the program; a test failure when it returned instead.
template <typename Call>
RunTimeError EndingOf(Call&& call) {
  const std::optional<RunTimeError> ending = EndingRaisedBy(std::forward<Call>(call));
  if (!ending) {
    ADD_FAILURE() << "the program did not end";
    return {};
  }
  return *ending;
}

// ---------------------------------------------------------------- pseudo-random data

// The linear congruential generator 1664525 * x + 1013904223 (mod 2^32): the
// same seed gives the same stream on every machine, which the pinned output
// hashes depend on. The low bits of such a generator are weak, so every use
// takes its numbers from the high bits.
struct PseudoRandom {
  std::uint32_t state;

  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
  // A number in 0 .. bound - 1.
  std::uint32_t Below(std::uint32_t bound) { return (Next() >> 8) % bound; }
};

// count bytes, each the top byte of the next number of the stream from seed.
std::vector<std::uint8_t> PseudoRandomBytes(std::size_t count, std::uint32_t seed);

// A plain pattern where pseudo-random bytes would be overkill: first,
// first + 7, first + 14, ... modulo 256, so neighbours always differ.
std::vector<std::uint8_t> SteppedBytes(std::size_t count, unsigned first);

// ---------------------------------------------------------------- FNV-1a

constexpr std::uint64_t kFnv1aStart = 14695981039346656037ull;

// The 64-bit FNV-1a hash of the bytes, continuing from hash.
std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash = kFnv1aStart);
// The same over the bit patterns of singles, each taken least significant
// byte first, so the hash does not depend on the machine's byte order.
std::uint64_t Fnv1aOfBits(std::span<const float> values, std::uint64_t hash = kFnv1aStart);

// ---------------------------------------------------------------- pipes and text

// Everything the descriptor gives until its end; on a non-blocking descriptor,
// until nothing more waits. Interrupted reads are retried.
std::string DrainPipe(int fd);

// The text without the blanks at its end.
std::string TrimRight(std::string text);

// ---------------------------------------------------------------- engine kinds

// The kind's name as a test name takes it: EngineName capitalised (Avx2,
// Avx512, Neon, Portable, Extended).
std::string EngineTestName(EngineKind kind);
