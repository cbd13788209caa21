// The twiddle tables: exact bit patterns of the landmark entries, and every
// entry against an independent double-precision evaluation of its angle.
#include "spectral/twiddle_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string Bits(Single value) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X (%.9g)", static_cast<unsigned>(std::bit_cast<std::uint32_t>(value)),
                static_cast<double>(value));
  return text;
}

TwiddleTables FilledTables() {
  TwiddleTables tables;
  FillTwiddleTables(kTransformPoints, tables.cosine, tables.sine);
  return tables;
}

TEST(TwiddleTables, LandmarkEntriesHaveTheirExactBitPatterns) {
  // The angle is rounded to single first, so the quarter and half turns give
  // tiny non-zero entries instead of 0.
  struct Landmark {
    int index;
    std::uint32_t cosine;
    std::uint32_t sine;
  };
  const Landmark landmarks[] = {
      {1, 0x3F800000, 0x00000000},     // 1.0, +0.0
      {2, 0x3F7FFFEC, 0x3AC90FD6},     // 0.99999881, 0.0015339802
      {513, 0x3F3504F3, 0x3F3504F3},   // 0.70710677 both: the transforms' constant
      {1025, 0xB33BBD2E, 0x3F800000},  // -4.3711388e-8, 1.0
      {2049, 0xBF800000, 0xB3BBBD2E},  // -1.0, -8.7422777e-8
      {3073, 0x324CDE2E, 0xBF800000},  // 1.1924881e-8, -1.0
      {4096, 0x3F7FFFEC, 0xBAC90A1D},  // 0.99999881, -0.0015338097
  };
  const TwiddleTables tables = FilledTables();
  for (const Landmark& entry : landmarks) {
    SCOPED_TRACE("entry " + std::to_string(entry.index));
    const Single cosine = Element(tables.cosine, entry.index);
    const Single sine = Element(tables.sine, entry.index);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cosine), entry.cosine) << "cosine is " << Bits(cosine);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sine), entry.sine) << "sine is " << Bits(sine);
  }
  // The last entry mirrors entry 2 in the cosine but not in the sine.
  EXPECT_EQ(Element(tables.cosine, 4096), Element(tables.cosine, 2));
  EXPECT_NE(Element(tables.sine, 4096), -Element(tables.sine, 2));
}

TEST(TwiddleTables, EveryEntryIsTheCorrectlyRoundedValueOfItsSingleAngle) {
  // Independent route: the step as a single, the angle as a single (the
  // product of a 12-bit integer and a 24-bit step is exact in double), and
  // cos/sin in double rounded to single, which is correctly rounded here.
  const TwiddleTables tables = FilledTables();
  const float step = static_cast<float>(6.283185307179586 / 4096.0);
  for (int i = 1; i <= kTransformPoints; ++i) {
    const float angle = static_cast<float>(static_cast<double>(i - 1) * static_cast<double>(step));
    const float cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float sine = static_cast<float>(std::sin(static_cast<double>(angle)));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(Element(tables.cosine, i)), std::bit_cast<std::uint32_t>(cosine))
        << "cosine entry " << i << ": got " << Bits(Element(tables.cosine, i)) << ", want " << Bits(cosine);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(Element(tables.sine, i)), std::bit_cast<std::uint32_t>(sine))
        << "sine entry " << i << ": got " << Bits(Element(tables.sine, i)) << ", want " << Bits(sine);
  }
}

}  // namespace
