// The cosine and sine tables of the N-th roots of unity, filled once per run
// and then only read by both transforms.
#pragma once

#include "spectral/spectrum_arrays.h"

// Writes elements 1..n of both tables: cosine[i] = cos(a), sine[i] = sin(a),
// where a is the single-precision angle (i - 1) * (2*pi / n). The angle is
// rounded to single before the functions are taken, so the entries that would
// be exactly 0 are tiny non-zero values and the table is not symmetric; both
// transforms depend on these exact values. n must not exceed 4096.
void FillTwiddleTables(Int16 n, SpectrumArray& cosine, SpectrumArray& sine);
