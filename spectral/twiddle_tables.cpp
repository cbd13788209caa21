// Filling the twiddle tables: one single-precision angle per entry, its cosine
// and sine evaluated in extended precision and rounded to single at the store.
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
    Element(cosine, index) = Single(std::cos(Extended(a)));
    Element(sine, index) = Single(std::sin(Extended(a)));
  }
}
