#include "Harmonics.h"

#include <algorithm>
#include <cmath>

#include "PortableMath.h"

namespace {

// Harmonics summed together in one pass over the particles.
constexpr int32_t HARMONIC_CHUNK = 32;

// The one order of the sums: for every harmonic from 0 in particle order.
// term(j, n, c, s) gives cos(n·φ_j) and sin(n·φ_j).
template <class Term>
void SumHarmonics(int32_t nParticles, int32_t nHarmonics, Term&& term, double* amplitudes) {
    for (int32_t nFirst = 1; nFirst <= nHarmonics; nFirst += HARMONIC_CHUNK) {
        const int32_t nCount = std::min(HARMONIC_CHUNK, nHarmonics - nFirst + 1);
        double sumCos[HARMONIC_CHUNK] = {};
        double sumSin[HARMONIC_CHUNK] = {};
        for (int32_t j = 0; j < nParticles; ++j) {
            for (int32_t t = 0; t < nCount; ++t) {
                double c = 0.0;
                double s = 0.0;
                term(j, nFirst + t, c, s);
                sumCos[t] += c;
                sumSin[t] += s;
            }
        }
        for (int32_t t = 0; t < nCount; ++t) {
            amplitudes[nFirst + t - 1] =
                2.0 * std::sqrt(sumSin[t] * sumSin[t] + sumCos[t] * sumCos[t]) / nParticles;
        }
    }
}

}  // namespace

void ComputeHarmonicTerms(double phase, int32_t nHarmonics, double* cosines, double* sines) {
    ComputeHarmonicTermRange(phase, 1, nHarmonics, cosines, sines);
}

void ComputeHarmonicTermRange(double phase, int32_t nFirst, int32_t nLast, double* cosines,
                              double* sines) {
    for (int32_t n = nFirst; n <= nLast; ++n) {
        cosines[n - 1] = portable::Cos(n * phase);
        sines[n - 1] = portable::Sin(n * phase);
    }
}

void SumHarmonicTerms(const double* cosines, const double* sines, int32_t nParticles,
                      int32_t nHarmonics, double* amplitudes) {
    SumHarmonics(
        nParticles, nHarmonics,
        [&](int32_t j, int32_t n, double& c, double& s) {
            const size_t e = size_t(j) * size_t(nHarmonics) + size_t(n - 1);
            c = cosines[e];
            s = sines[e];
        },
        amplitudes);
}

double SumHarmonicTerm(const double* cosines, const double* sines, int32_t nParticles,
                       int32_t nHarmonics, int32_t n) {
    // SumHarmonics' operations for one harmonic.
    double sumCos = 0.0;
    double sumSin = 0.0;
    for (int32_t j = 0; j < nParticles; ++j) {
        const size_t e = size_t(j) * size_t(nHarmonics) + size_t(n - 1);
        sumCos += cosines[e];
        sumSin += sines[e];
    }
    return 2.0 * std::sqrt(sumSin * sumSin + sumCos * sumCos) / nParticles;
}

double ComputeOutputFactor(const double* state, int32_t nParticles, double firstAmplitude) {
    const double* velocity = state + nParticles;
    double sumRatio = 0.0;
    double vMax = velocity[0];
    bool bUnmodulated = true;
    for (int32_t j = 0; j < nParticles; ++j) {
        sumRatio += 1.0 / (1.0 + velocity[j]);
        if (velocity[j] > vMax)
            vMax = velocity[j];
        // Not-a-number is not 0: it reaches the factor.
        bUnmodulated = bUnmodulated && velocity[j] == 0.0;
    }
    // An unmodulated beam gives exactly 0, not the rounding noise of its
    // first harmonic (about 1e-16).  Tested on the velocities themselves: the
    // mean square of V/V0 rounds to 1 for many modulated beams too.
    if (bUnmodulated)
        return 0.0;
    return firstAmplitude * 0.5 * (1.0 / (1.0 + vMax)) / (sumRatio / nParticles);
}

void ComputeHarmonics(const double* state, int32_t nParticles, int32_t nHarmonics,
                      double* amplitudes, double* outputFactor) {
    SumHarmonics(
        nParticles, nHarmonics,
        [&](int32_t j, int32_t n, double& c, double& s) {
            c = portable::Cos(n * state[j]);
            s = portable::Sin(n * state[j]);
        },
        amplitudes);
    *outputFactor = ComputeOutputFactor(state, nParticles, amplitudes[0]);
}
