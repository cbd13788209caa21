// Moving a block's spectrum by whole bins between the forward and the inverse
// transform, and handing it over to the inverse transform's index layout.
#pragma once

#include "spectral/spectrum_arrays.h"

// shift in -2047..2047 (cycles per block). On entry element k holds frequency
// k - 1 as ForwardTransform leaves it; the lower half (1..2048) and the upper
// half (2049..4096) are moved as mirror images and never mix. A positive shift
// moves both halves away from zero, filling the emptied bins with the former
// elements 1 and 4096; a negative shift moves them toward zero, dropping what
// would cross it and filling the bins next to the middle with the former
// element 2048. Then every element moves down one place (element 4096 keeps
// its value, the former element 1 is dropped), so that element p stands for
// frequency p and element 4096 for the mean, as InverseTransform reads it.
// real and imag undergo identical moves. Cannot fail.
void ShiftSpectrum(SpectrumBuffers& spectrum, Int16 shift);
