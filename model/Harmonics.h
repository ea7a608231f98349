#pragma once
// The samples of a row that are sums over the particles: the amplitudes of the
// beam-current harmonics and the output factor.  Both steppers form them
// here, so that their stored floats agree to the bit.

#include <cstdint>

// The terms of one particle: cosines[n − 1] = cos(n·φ), sines[n − 1] = sin(n·φ)
// for n = 1 … nHarmonics, by the direct formula.
void ComputeHarmonicTerms(double phase, int32_t nHarmonics, double* cosines, double* sines);
// The same for harmonics nFirst … nLast only (1-based), at [n − 1].
void ComputeHarmonicTermRange(double phase, int32_t nFirst, int32_t nLast, double* cosines,
                              double* sines);

// amplitudes[n − 1] = 2·√(S² + C²)/N for n = 1 … nHarmonics, with C and S the
// sums from 0 in particle order of the terms of particle j at
// cosines[j × nHarmonics + n − 1] and sines[…].
void SumHarmonicTerms(const double* cosines, const double* sines, int32_t nParticles,
                      int32_t nHarmonics, double* amplitudes);
// amplitudes[n − 1] of SumHarmonicTerms for the one harmonic n: the same double.
double SumHarmonicTerm(const double* cosines, const double* sines, int32_t nParticles,
                       int32_t nHarmonics, int32_t n);

// The output factor from a state of 2N doubles (phases, then velocity
// variables v) and the amplitude of the first harmonic (I_1/I_0):
//     I_1/I_0 · ½ · (V/V0 of the slowest particle) / (mean of V/V0),
// and exactly 0 for an unmodulated beam (every v is 0).
double ComputeOutputFactor(const double* state, int32_t nParticles, double firstAmplitude);

// Amplitudes of harmonics 1 … nHarmonics and the output factor of a state,
// one particle's terms at a time; the same floats as SumHarmonicTerms over a
// table of ComputeHarmonicTerms.
void ComputeHarmonics(const double* state, int32_t nParticles, int32_t nHarmonics,
                      double* amplitudes, double* outputFactor);
