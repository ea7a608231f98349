#pragma once
// How far the fast path's stored floats may lie from the literal reference's.
//
// Every stored float is the reference's, except where the vector exponential
// gave another last bit than the scalar exp (about 0.07 % of its arguments); such a
// difference reaches a stored float rarely and then by a unit or two in its
// last place.  Harmonic amplitudes and the output factor are sums of N
// unit-sized terms with an absolute rounding error, so a phase one unit off
// can change an amplitude that should be 0 (about 1e-16) by more units: below
// SUM_NOISE they count as noise.

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "model/Calculation.h"
#include "model/FastStepper.h"
#include "tests/model/ReferenceModel.h"

namespace fasttolerance {

inline CCalcOptions Literal() {
    CCalcOptions options;
    options.m_bLiteral = true;
    return options;
}

inline CCalcOptions FastWithThreads(int32_t nThreads) {
    CCalcOptions options;
    options.m_nThreads = nThreads;
    return options;
}

// Units in the last place between two finite floats of the same sign.
inline int64_t UlpDistance(float a, float b) {
    if (a == b)
        return 0;
    if (std::signbit(a) != std::signbit(b))
        return INT64_MAX;
    return std::abs(int64_t(std::bit_cast<int32_t>(a)) - int64_t(std::bit_cast<int32_t>(b)));
}

inline constexpr int64_t MAX_ULPS = 4;
// Below this an amplitude or output factor is rounding noise.
inline constexpr double SUM_NOISE = 1e-12;

struct CComparison {
    int64_t nValues = 0;       // every stored value compared
    int64_t nDifferent = 0;    // not the same float (both not-a-number counts as the same)
    int64_t nOutside = 0;      // beyond the tolerance
    std::string firstOutside;  // where and what, for the failure message
};

inline bool SameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

inline void CompareValue(CComparison& c, float got, float want, bool bSum, const char* what,
                         int32_t nRow) {
    ++c.nValues;
    if (SameFloat(got, want))
        return;
    ++c.nDifferent;
    const bool bClose = std::isfinite(got) && std::isfinite(want) &&
                        (UlpDistance(got, want) <= MAX_ULPS ||
                         (bSum && std::fabs(double(got) - double(want)) <= SUM_NOISE));
    if (!bClose && c.nOutside++ == 0) {
        c.firstOutside = std::string(what) + " in row " + std::to_string(nRow) + ": " +
                         std::to_string(got) + " instead of " + std::to_string(want);
    }
}

// Two stores of the same size with every stored float the same to the bit
// (runs of one algorithm agree so, whatever the threads).
inline bool SameStore(const CCalcParams& params, const CCalcResults& a, const CCalcResults& b) {
    if (a.m_nRows != b.m_nRows || a.m_nFirstBadRow != b.m_nFirstBadRow ||
        std::bit_cast<uint32_t>(a.m_fZEnd) != std::bit_cast<uint32_t>(b.m_fZEnd))
        return false;
    auto same = [](const float* x, const float* y, int32_t n) {
        for (int32_t e = 0; e < n; ++e) {
            if (std::bit_cast<uint32_t>(x[e]) != std::bit_cast<uint32_t>(y[e]))
                return false;
        }
        return true;
    };
    for (int32_t row = 0; row < a.m_nRows; ++row) {
        if (!same(&a.m_pfZ[row], &b.m_pfZ[row], 1) ||
            !same(&a.m_pfOutputFactor[row], &b.m_pfOutputFactor[row], 1) ||
            !same(a.m_ppfPhase[row].get(), b.m_ppfPhase[row].get(), params.m_nParticles) ||
            !same(a.m_ppfVelocity[row].get(), b.m_ppfVelocity[row].get(), params.m_nParticles) ||
            !same(a.m_ppfHarmonic[row].get(), b.m_ppfHarmonic[row].get(), params.m_nHarmonics)) {
            return false;
        }
    }
    return true;
}

inline CComparison Compare(const CCalcParams& params, const CCalcResults& got,
                           const reference::Results& want) {
    CComparison c;
    for (int32_t row = 0; row < want.nRows && row < got.m_nRows; ++row) {
        CompareValue(c, got.m_pfZ[row], want.z[row], false, "z", row);
        CompareValue(c, got.m_pfOutputFactor[row], want.outputFactor[row], true, "output factor",
                     row);
        for (int32_t k = 0; k < params.m_nParticles; ++k) {
            CompareValue(c, got.m_ppfPhase[row][k], want.phase[row][k], false, "phase", row);
            CompareValue(c, got.m_ppfVelocity[row][k], want.velocity[row][k], false, "velocity",
                         row);
        }
        for (int32_t n = 0; n < params.m_nHarmonics; ++n)
            CompareValue(c, got.m_ppfHarmonic[row][n], want.harmonic[row][n], true, "harmonic",
                         row);
    }
    return c;
}

}  // namespace fasttolerance
