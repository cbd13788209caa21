// The one word-length rule: which lengths exist, the bytes of their blocks,
// and the list as the dialogue's question and binslide-run's messages say it
// (the tests of both hold their whole texts).
#include "codec/word_lengths.h"

#include <gtest/gtest.h>

#include <string>

TEST(WordLengths, TheLengthsAndTheBytesOfTheirBlocks) {
  struct Case {
    long bits;
    bool exists;
    Int16 blockBytes;
  };
  const Case cases[] = {
      {2, true, 1024}, {4, true, 2048}, {8, true, 4096}, {16, true, 8192},
      {0, false, 0},   {1, false, 0},   {3, false, 0},   {12, false, 0},
      {32, false, 0},  {-2, false, 0},  {65538, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWordLength(c.bits), c.exists) << c.bits << " bits";
    if (c.exists) {
      EXPECT_EQ(BlockBytes(static_cast<Int16>(c.bits)), c.blockBytes) << c.bits << " bits";
    }
  }
  // Every block holds whole bytes of a whole number of words.
  for (const Int16 bits : kWordLengths) EXPECT_EQ(BlockBytes(bits) * 8, kTransformPoints * bits);
}

TEST(WordLengths, TheListInWords) {
  EXPECT_EQ(WordLengthList(", or "), "2, 4, 8, or 16");
  EXPECT_EQ(WordLengthList(" or "), "2, 4, 8 or 16");
}
