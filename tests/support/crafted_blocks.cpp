// Building the crafted blocks: a search over the table entries and over the
// eighth-turn operand, each candidate checked by evaluating the store both
// ways.
#include "tests/support/crafted_blocks.h"

#include <algorithm>
#include <utility>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

Extended X(Single v) { return static_cast<Extended>(v); }

bool SameBits(Single a, Single b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

const Single kHalfRoot = Single(0.70710677);

// Powers of two, exact in every format. The search below uses only the
// evaluation type's operations, so it runs on the software type too.
const Extended kTiny = Extended(0x1p-58);

// True when p is exactly halfway between two neighbouring singles.
bool IsMidpoint(Extended p) {
  const Extended step = (p < Extended(0.0) ? -p : p) * Extended(0x1p-40);
  return Single(p - step) != Single(p + step) && X(Single(p)) != p;
}

}  // namespace

std::vector<CraftedBlock> RoundedMidpointRotationBlocks(const TwiddleTables& t, int count) {
  std::vector<CraftedBlock> blocks;
  // co1*3072 sits exactly halfway between two singles when co1 has an odd
  // significand in the lower third of its range; si1*b nudges it by 2^-58.
  for (int j = 2; j <= 1024 && static_cast<int>(blocks.size()) < count; ++j) {
    if (j == 513) continue;
    const Single co = t.cosine[j - 1], si = t.sine[j - 1], a = 3072.0f;
    for (const Extended sign : {Extended(1.0), Extended(-1.0)}) {
      const Single b = Single(sign * X(co) * X(a) * kTiny / X(si));
      const Single extended = Single(X(co) * X(a) + X(si) * X(b));
      const Single viaDouble = Single(double(co) * double(a) + double(si) * double(b));
      if (SameBits(extended, viaDouble)) continue;
      CraftedBlock c{"general-butterfly halfway case at " + std::to_string(j), {}};
      c.block.real[j - 1] = a;
      c.block.imag[j - 1] = b;
      blocks.push_back(c);
      break;
    }
  }
  return blocks;
}

std::optional<CraftedBlock> RoundedMidpointOfOneRotationBlock(const TwiddleTables& t, int rotation, int stage,
                                                              RotatedPart part) {
  // A lone element gives every rotation of its butterfly the same operands
  // (t1 = t2 = t3 = (a, b)); rotation m at position j of stage s reads the
  // entry of m * (j - 1) * 4^(s-1) (0-based). One operand is an odd whole
  // number whose product with one of the twiddles is exactly halfway between
  // two singles; the other nudges the sum by 2^-58 of itself, which a double
  // sum loses. The vector rounding of each
  // value, D = fma(co, a, si*b) and fma(co, b, -(si*a)), shows whether it is
  // a candidate.
  const auto onMidpoint = [](Double d) { return (std::bit_cast<std::uint64_t>(d) & 0x1FFFFFFF) == 0x10000000; };
  int Q = 4096, stride = 1;
  for (int k = 1; k <= stage; ++k) Q /= 4;
  for (int k = 1; k < stage; ++k) stride *= 4;
  for (int j = 2; j <= Q; ++j) {
    if (j == Q / 2 + 1) continue;  // the eighth turn
    const auto entry = [&](int m) { return static_cast<std::size_t>(m * (j - 1) * stride); };
    const Single co = t.cosine[entry(rotation)], si = t.sine[entry(rotation)];
    if (si == 0.0f || co == 0.0f) continue;
    // The whole operand first in x = co*a + si*b (as a, then as b), then in
    // y = co*b - si*a (as b, then as a); its twiddle and the other term's.
    struct Form {
      bool wholeIsA;
      Single main, other;
    };
    const Form forms[] = {{true, co, si}, {false, si, co}, {false, co, si}, {true, si, co}};
    // Operands to try: (a, b) from the forms above, then, for twiddles whose
    // products with a single are never halfway (an odd significand in the
    // upper two thirds of its binade, or an eighth-turn angle), x or y
    // brought within about 2^-48 of a midpoint m = 2^24 + k, which about one
    // k in 64 brings within the 2^-54 that puts D on it: a from m / co, b
    // from what is left (or the same for y = co*b - si*a).
    std::vector<std::pair<Single, Single>> operands;
    for (int w = 3; w < 4096; w += 2) {
      const Single whole = Single(w);
      for (const Form& form : forms) {
        if (!IsMidpoint(X(form.main) * X(whole))) continue;
        for (const Extended sign : {Extended(1.0), Extended(-1.0)}) {
          const Single small = Single(sign * X(form.main) * X(whole) * kTiny / X(form.other));
          operands.emplace_back(form.wholeIsA ? whole : small, form.wholeIsA ? small : whole);
        }
      }
    }
    for (int k = 1; k < (1 << 14); k += 2) {
      const Extended m = Extended(0x1p24) + Extended(k);
      const Single xa = Single(m / X(co)), xb = Single((m - X(co) * X(xa)) / X(si));
      operands.emplace_back(xa, xb);
      const Single yb = Single(m / X(co)), ya = Single((X(co) * X(yb) - m) / X(si));
      operands.emplace_back(ya, yb);
    }
    {
      for (const auto& [a, b] : operands) {
        {
          const bool differs =
              part == RotatedPart::Real
                  ? !SameBits(Single(X(co) * X(a) + X(si) * X(b)), Single(double(co) * double(a) + double(si) * double(b)))
                  : !SameBits(Single(X(co) * X(b) - X(si) * X(a)), Single(double(co) * double(b) - double(si) * double(a)));
          if (!differs) continue;
          bool othersQuiet = true;
          for (int m = 1; m <= 3; ++m) {
            if (m == rotation) continue;
            const Double c = t.cosine[entry(m)], s = t.sine[entry(m)];
            othersQuiet = othersQuiet && !onMidpoint(std::fma(c, Double(a), s * Double(b))) &&
                          !onMidpoint(std::fma(c, Double(b), -(s * Double(a))));
          }
          if (!othersQuiet) continue;
          CraftedBlock block{"rotation " + std::to_string(rotation) + (part == RotatedPart::Real ? " (x)" : " (y)") +
                                 " alone on a rounded midpoint at position " +
                                 std::to_string(j) + " of stage " + std::to_string(stage),
                             {}};
          block.block.real[static_cast<std::size_t>(j - 1)] = a;
          block.block.imag[static_cast<std::size_t>(j - 1)] = b;
          return block;
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<CraftedBlock> ExactMidpointRotationBlock(const TwiddleTables& t) {
  for (int j = 2; j <= 1024; ++j) {
    if (j == 513) continue;
    if (!IsMidpoint(X(t.cosine[j - 1]) * Extended(3072.0))) continue;
    CraftedBlock c{"general-butterfly exact tie at " + std::to_string(j), {}};
    c.block.real[j - 1] = 3072.0f;
    return c;
  }
  return std::nullopt;
}

std::optional<CraftedBlock> DeepNudgeRotationBlock(const TwiddleTables& t, int stage, int nudgeBits) {
  int Q = 4096, stride = 1;
  for (int k = 1; k <= stage; ++k) Q /= 4;
  for (int k = 1; k < stage; ++k) stride *= 4;
  for (int p = 2; p <= Q; ++p) {
    if (p == Q / 2 + 1) continue;  // the eighth turn
    const int entry = 1 + (p - 1) * stride;
    const Single co = t.cosine[entry - 1], si = t.sine[entry - 1];
    if (co == 0.0f || si == 0.0f) continue;
    for (const Single a : {3072.0f, 1536.0f, 6144.0f, 3.0f}) {
      // Products of two singles are exact in double.
      const Double m = Double(co) * Double(a);
      if (!IsMidpoint(Extended(m))) continue;
      const Single even = Single(m);
      const Double towardOdd = m > Double(even) ? 1.0 : -1.0;
      const Single b = Single(towardOdd * std::fabs(m) * std::ldexp(1.0, -nudgeBits) / Double(si));
      const Double nudge = Double(si) * Double(b);
      // The nudge must point toward the odd single and stay inside the
      // window where the two formats part.
      if (b == 0.0f || nudge * towardOdd <= 0.0 || std::fabs(nudge) > std::fabs(m) * std::ldexp(1.0, -67) ||
          std::fabs(nudge) < std::fabs(m) * std::ldexp(1.0, -111)) {
        continue;
      }
      CraftedBlock c{"rotation nudged by 2^-" + std::to_string(nudgeBits) + " in stage " + std::to_string(stage) +
                         " at position " + std::to_string(p),
                     {}};
      c.block.real[static_cast<std::size_t>(p - 1)] = a;
      c.block.imag[static_cast<std::size_t>(p - 1)] = b;
      return c;
    }
  }
  return std::nullopt;
}

std::optional<CraftedBlock> NearMidpointEighthTurnBlock() {
  // Search a whose product with c lies within 2^-35 of a halfway point, then
  // choose b to cancel that distance up to a 2^-58 nudge. The product of two
  // singles, its halfway point and the distance are exact in double.
  const Single c = kHalfRoot;
  for (int k = 0; k < (1 << 23); ++k) {
    const Single a = std::ldexp(Single((1 << 23) + k), -13);
    const Double p = Double(a) * Double(c);
    int exponent = 0;
    std::frexp(p, &exponent);
    const Double ulp = std::ldexp(1.0, exponent - 24);
    const Double halfway = (std::floor(p / ulp) + 0.5) * ulp;
    const Double distance = p - halfway;
    if (std::fabs(distance) > p * 0x1p-35) continue;
    for (const Double sign : {1.0, -1.0}) {
      const Single b = Single((Extended(-distance) + Extended(sign * p * 0x1p-58)) / X(c));
      const Single extended = Single((X(b) + X(a)) * X(c));
      const Single viaDouble = Single((double(b) + double(a)) * double(c));
      if (SameBits(extended, viaDouble)) continue;
      CraftedBlock e{"eighth-turn halfway case, a = " + std::to_string(a), {}};
      e.block.real[512] = a;
      e.block.imag[512] = b;
      return e;
    }
  }
  return std::nullopt;
}

SpectrumBuffers ReversedBlock(const SpectrumBuffers& block) {
  SpectrumBuffers reversed = block;
  std::reverse(reversed.real.begin(), reversed.real.end());
  std::reverse(reversed.imag.begin(), reversed.imag.end());
  return reversed;
}
