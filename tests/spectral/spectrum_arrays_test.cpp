// Where the engines' arrays lie in the first-level cache: the block's arrays
// and the vector engine's scratch arrays at the phases spectrum_arrays.h
// chooses, however they are allocated, and the lines that one butterfly of
// the first stage, one block of the last pass and one store of its last
// stage touch spread over different sets.
#include "spectral/spectrum_arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "spectral/block_engine.h"
#include "spectral/vector_transform.h"

namespace {

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
std::size_t PhaseOf(const void* p) { return Address(p) % kCachePageBytes; }
// The set of a 64-byte line in a cache of 64 sets per 4 KiB way.
std::size_t SetOf(const void* p) { return PhaseOf(p) / 64; }

struct NamedArray {
  std::string name;
  const Single* data;
};

// The arrays the vector engine reads and writes beside each other: the
// block's and the scratch arrays.
std::vector<NamedArray> ArraysOf(const SpectrumBuffers& spectrum, const VectorEngine& engine) {
  return {{"spectrum.real", spectrum.real.data()},
          {"spectrum.imag", spectrum.imag.data()},
          {"scratch.real", engine.scratch.real.data()},
          {"scratch.imag", engine.scratch.imag.data()}};
}

void ExpectChosenPhases(const SpectrumBuffers& spectrum, const VectorEngine& engine) {
  EXPECT_EQ(PhaseOf(spectrum.real.data()), 0u);
  EXPECT_EQ(PhaseOf(spectrum.imag.data()), kImagPhaseBytes % kCachePageBytes);
  EXPECT_EQ(PhaseOf(engine.scratch.real.data()), kScratchPhaseBytes);
  EXPECT_EQ(PhaseOf(engine.scratch.imag.data()), (kScratchPhaseBytes + kImagPhaseBytes) % kCachePageBytes);
}

// For every element i of the first page: the lines holding i (and so i +
// 1024k) in the four arrays lie in four different sets, so a first-stage
// butterfly's 16 lines fill four sets four to a set and leave half of each
// set to the lines it writes next; and the lines of a last-pass block (64
// elements from i, 4 KiB apart from the others of its lanes) in the real and
// the imaginary arrays of each pair share no set.
void ExpectSpreadSets(const std::vector<NamedArray>& arrays) {
  for (int i = 0; i < 1024; ++i) {
    std::set<std::size_t> sets;
    for (const NamedArray& a : arrays) sets.insert(SetOf(a.data + i));
    ASSERT_EQ(sets.size(), arrays.size()) << "element " << i << ": two arrays meet in one set";
  }
  for (std::size_t pair = 0; pair + 1 < arrays.size(); pair += 2) {
    for (int block = 0; block < 16; ++block) {
      std::set<std::size_t> realSets, imagSets;
      for (int e = 0; e < 64; e += 16) {
        realSets.insert(SetOf(arrays[pair].data + 64 * block + e));
        imagSets.insert(SetOf(arrays[pair + 1].data + 64 * block + e));
      }
      for (const std::size_t s : realSets) {
        ASSERT_EQ(imagSets.count(s), 0u) << arrays[pair].name << " block " << block << " meets "
                                         << arrays[pair + 1].name << " in set " << s;
      }
    }
  }
}

TEST(SpectrumArrays, PadsKeepTheArraysApartInTheCache) {
  // The layout's own constants: a whole number of lines, and neither pad a
  // whole number of pages (which would put the arrays back on one phase).
  EXPECT_EQ(kImagPhaseBytes % 64, 0u);
  EXPECT_EQ(kScratchPhaseBytes % 64, 0u);
  EXPECT_NE(kImagPhaseBytes % kCachePageBytes, 0u);
  EXPECT_NE(kScratchPhaseBytes % kCachePageBytes, 0u);
}

TEST(SpectrumArrays, EveryAllocationGetsTheChosenPhases) {
  // The program's: the block by new, the engine by CreateBlockEngine; a
  // caller's on the stack (the benchmarks', the tests'), and a copy.
  const std::unique_ptr<SpectrumBuffers> heap(new (std::nothrow) SpectrumBuffers{});
  ASSERT_NE(heap, nullptr);
  BlockEngine engine;
  ASSERT_TRUE(CreateBlockEngine(engine, EngineKind::Portable));
  ASSERT_NE(engine.vector, nullptr);
  ExpectChosenPhases(*heap, *engine.vector);
  ExpectSpreadSets(ArraysOf(*heap, *engine.vector));

  const SpectrumBuffers onStack{};
  const std::vector<SpectrumBuffers> several(3);
  const auto second = std::make_unique<VectorEngine>();
  for (const SpectrumBuffers* spectrum : {&onStack, &several[0], &several[1], &several[2]}) {
    ExpectChosenPhases(*spectrum, *second);
    ExpectSpreadSets(ArraysOf(*spectrum, *second));
  }
}

}  // namespace
