// The block count derived from the answers (the block size is the codec's,
// tests/codec/word_lengths_test.cpp).
#include "app/job_settings.h"

#include <gtest/gtest.h>

TEST(JobSettings, BlockCountCountsTheHeaderAndAlwaysAddsOne) {
  struct Case {
    std::int64_t inputLength;
    Int16 blockBytes;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, 8192, 1},          // an empty input still gives one block
      {8191, 8192, 1},
      {8192, 8192, 2},       // an exact multiple gets a block wholly beyond the end
      {100000, 4096, 25},
      {8292, 8192, 2},       // 100-byte header + one block of data: still two
      {10000, 4096, 3},
      // Beyond what 16 or 32 bits could count: 6 GiB of 2-bit words.
      {6LL << 30, 1024, (6LL << 30) / 1024 + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlockCount(c.inputLength, c.blockBytes), c.expected) << "length " << c.inputLength;
  }
}
