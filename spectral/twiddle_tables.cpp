// Filling the twiddle tables: one single-precision angle per entry, its cosine
// and sine evaluated in the widest precision the library offers and rounded to
// single at the store. On x86-64 that is the x87 format; where long double is
// wider (binary128) the entries are the same singles unless a cosine or sine
// lay within 2^-64 of itself of a point halfway between two singles; none of
// the 4096-point table's does, and every entry is the correctly rounded single
// of its angle's cosine or sine (the tables' test checks each).
#include "spectral/twiddle_tables.h"

#include <cmath>

void FillTwiddleTables(Int16 n, SpectrumArray& cosine, SpectrumArray& sine) {
  // 2*pi enters as the double constant, the quotient is formed in extended
  // and kept as a single: for n = 4096 the step is 0x3AC90FDB.
  const Double twoPi = 6.283185307179586;
  const Single e = Single(Extended(twoPi) / Extended(n));
  const Single limit = Single(n);

  // The counter is a single like the angle it produces; it holds whole
  // numbers far below 2^24, so every step and the final test are exact.
  for (Single i = 1.0f; Extended(i) <= Extended(limit); i = Single(Extended(i) + 1.0L)) {
    const Single a = Single((Extended(i) - 1.0L) * Extended(e));
    // The counter is a whole number, so converting it is exact.
    const int index = static_cast<int>(i);
    Element(cosine, index) = Single(std::cos(static_cast<long double>(a)));
    Element(sine, index) = Single(std::sin(static_cast<long double>(a)));
  }
}
