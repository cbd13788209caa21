// Blocks built so that one rotation or eighth-turn store of the first stage
// lands on, or right next to, a point halfway between two singles: the
// places where an evaluation other than the extended one would round
// differently. Shared by the literal reference test and the vector engine's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spectral/spectrum_arrays.h"

struct CraftedBlock {
  std::string label;
  SpectrumBuffers block;
};

// A lone element (a, b) at group position j of the first stage gives
// X[j + 1024] = co1*a + si1*b there (general butterfly). These blocks take
// a = 3072, so that co1*3072 is exactly halfway between two singles, and a b
// that nudges the sum by 2^-58 of itself: lost by a double sum, kept by an
// extended one. Only blocks where the two really round differently are kept;
// up to count of them, at the first positions that qualify.
std::vector<CraftedBlock> RoundedMidpointRotationBlocks(const TwiddleTables& tables, int count);

// For the rotation of the given number (1 to 3) of a general butterfly of
// the given stage: a lone element (a, b) at position j <= Q of stage s stays
// where it is through the stages before (it is their butterflies' first
// element, whose output is the plain sum) and meets the butterfly of position
// j in stage s with t1 = t2 = t3 = (a, b). The first position where that
// rotation's x (or y) rounds differently in double and in extended while
// neither value of the other two rotations is on a midpoint in double, so that
// this rotation alone of its butterfly is a candidate. Empty when none does.
enum class RotatedPart { Real, Imag };
std::optional<CraftedBlock> RoundedMidpointOfOneRotationBlock(const TwiddleTables& tables, int rotation,
                                                              int stage = 1, RotatedPart part = RotatedPart::Real);

// A lone element (a, b) at position p <= Q of stage s (Q = 4^(6-s)) stays
// where it is through stages 1 to s - 1 (it is their butterflies' first
// element, whose output is the plain sum) and meets the general butterfly of
// position p in stage s too, X[p + Q] = co*a + si*b with the table entry at
// 1 + (p - 1) * 4^(s-1). These blocks take a with co*a exactly halfway
// between two singles and a b whose product si*b moves the sum by about
// 2^-nudgeBits of itself, toward the odd single. With 68 <= nudgeBits <= 110
// the 64-bit significand rounds the sum onto the midpoint, which then ties
// to the even single, while a wider format (binary128) keeps it off the
// midpoint and rounds toward the odd one: the blocks tell the x87 format's
// evaluation from a wider one. The first position that qualifies, if any.
std::optional<CraftedBlock> DeepNudgeRotationBlock(const TwiddleTables& tables, int stage, int nudgeBits);

// The same lone element without the nudge: the rotated value is exactly a
// midpoint, a true tie. Empty when no position qualifies.
std::optional<CraftedBlock> ExactMidpointRotationBlock(const TwiddleTables& tables);

// A lone element (a, b) at position 513 (the eighth turn of the first stage):
// X[1537] = (b + a)*c lies within 2^-58 of itself of a midpoint, on the side
// where a double evaluation rounds differently from the extended one. Empty
// when the search finds no operand.
std::optional<CraftedBlock> NearMidpointEighthTurnBlock();

// Element i and element 4097 - i exchanged: the inverse transform reverses
// its input first, so this puts a crafted element where the inverse's first
// stage sees it as the forward's does.
SpectrumBuffers ReversedBlock(const SpectrumBuffers& block);
