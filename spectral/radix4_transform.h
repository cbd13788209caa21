// The forward and inverse radix-4 transforms of one block, in place, for
// N = 4^M points (the program uses N = 4096, M = 6). Both directions run the
// same stages and the same digit-reversal permutation over the same tables.
#pragma once

#include "spectral/spectrum_arrays.h"

// Forward: element k of (real, imag) becomes
//   F[k] = sum over n = 1..N of z[n] * exp(-2*pi*i * (n - 1) * (k - 1) / N),
// z[n] = real[n] + i*imag[n]. Element k holds frequency k - 1: element 1 the
// mean, 2..N/2 the positive frequencies, N/2 + 1 the Nyquist bin, the rest the
// negative frequencies. No scaling. The tables must be filled for this N.
void ForwardTransform(SpectrumArray& real, SpectrumArray& imag, Int16 n, Int16 m,
                      const SpectrumArray& cosine, const SpectrumArray& sine);

// Inverse: element n of (real, imag) becomes
//   (1/N) * sum over p = 1..N of z[p] * exp(+2*pi*i * p * (n - 1) / N).
// The input is read one element higher than ForwardTransform leaves it:
// element p is frequency p and element N is the mean. The direction comes
// from reversing the element order before the forward machinery, not from
// conjugated twiddles.
void InverseTransform(SpectrumArray& real, SpectrumArray& imag, Int16 n, Int16 m,
                      const SpectrumArray& cosine, const SpectrumArray& sine);

// The base-4 digit-reversal permutation that ends both transforms: afterwards
// the element at position p comes from position R(p - 1) + 1, R reversing the
// M base-4 digits. Values move unchanged; positions 1 and N keep theirs.
void PermuteDigitReversed(SpectrumArray& real, SpectrumArray& imag, Int16 n);
