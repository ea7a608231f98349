// Whole runs with the space charge of the neighbouring periods: the fast
// stepper against the literal one, the small-signal theory of space-charge
// waves, and the convergence in the number of particles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/Calculation.h"
#include "tests/model/FastTolerance.h"
#include "tests/support/RunSupport.h"

namespace {

constexpr double PI = 3.141592653589793;

// How a run of the train computes (RunWith's default model).
CCalcOptions Train(bool bLiteral, int32_t nThreads) {
    CCalcOptions options;
    options.m_bLiteral = bLiteral;
    options.m_nThreads = nThreads;
    return options;
}

CCalcResults RunWith(const CCalcParams& params, const CCalcOptions& options,
                     SpaceChargeModel model = SPACE_CHARGE_TRAIN) {
    CNullFrontEnd frontEnd;
    CCalcResults results;
    CCalcInput input{params, {}};
    input.m_settings.m_nSpaceCharge = model;
    EXPECT_EQ(RunCalculation(input, results, frontEnd, options),
              RUN_COMPLETE);
    return results;
}

// The stored floats of a run in the form the tolerance of the fast path reads.
reference::Results AsReference(const CCalcParams& params, const CCalcResults& r) {
    reference::Results out;
    out.nRows = r.m_nRows;
    for (int32_t row = 0; row < r.m_nRows; ++row) {
        out.z.push_back(r.m_pfZ[row]);
        out.outputFactor.push_back(r.m_pfOutputFactor[row]);
        out.phase.emplace_back(r.m_ppfPhase[row].get(),
                               r.m_ppfPhase[row].get() + params.m_nParticles);
        out.velocity.emplace_back(r.m_ppfVelocity[row].get(),
                                  r.m_ppfVelocity[row].get() + params.m_nParticles);
        out.harmonic.emplace_back(r.m_ppfHarmonic[row].get(),
                                  r.m_ppfHarmonic[row].get() + params.m_nHarmonics);
    }
    out.zEnd = r.m_fZEnd;
    return out;
}

struct CRunCase {
    const char* name;
    int32_t nParticles;
    double decay;
    double modulation;  // every resonator's AM parameter
};

// A bunching run over three tubes; the power series of a weak decay; a second
// resonator that stops particles, whose not-a-number must spread as in the
// one-period model.
const CRunCase kRunCases[] = {
    {"Bunching", 100, 3.0, 0.3},
    {"WeakDecay", 61, 0.1, 0.3},
    {"StoppedParticles", 48, 3.0, 0.9},
};

class PeriodicRun : public testing::TestWithParam<CRunCase> {};

TEST_P(PeriodicRun, FastMatchesTheLiteralForAnyThreadCount) {
    const CRunCase& c = GetParam();
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = c.nParticles;
    params.m_nResonators = 4;
    params.m_nPoints = 40;
    params.m_dCoulombDecay = c.decay;
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        params.m_adModulation[k] = c.modulation;
        params.m_adPhase[k] = 0.7 * k;
    }
    const CCalcResults literal = RunWith(params, Train(true, 1));
    const reference::Results expected = AsReference(params, literal);
    const reference::Results one = AsReference(params, RunWith(params, Train(false, 1)));
    for (const int32_t nThreads : {1, 3, 0}) {
        SCOPED_TRACE(std::to_string(nThreads) + " threads (0 = all)");
        const CCalcResults fast = RunWith(params, Train(false, nThreads));
        EXPECT_EQ(fast.m_nFirstBadRow, literal.m_nFirstBadRow);
        const fasttolerance::CComparison c = fasttolerance::Compare(params, fast, expected);
        EXPECT_EQ(c.nOutside, 0) << c.firstOutside;
        EXPECT_LT(c.nDifferent, c.nValues / 100) << c.nDifferent << " of " << c.nValues;
        const fasttolerance::CComparison same = fasttolerance::Compare(params, fast, one);
        EXPECT_EQ(same.nDifferent, 0) << "differs from one thread";
    }
    if (c.modulation > 0.5) {
        EXPECT_GE(literal.m_nFirstBadRow, 0);
    } else {
        EXPECT_EQ(literal.m_nFirstBadRow, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, PeriodicRun, testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The small-signal theory.  For a beam barely modulated the phase displacement
// ξ of a particle obeys ξ'' = −(πP²/N)·Σ_j T'(Δ_j)(ξ_j − ξ_i); for a
// displacement e^{iφ} of the first harmonic and N → ∞ the sum becomes
// (N/2π)·∫ T'(Δ)(e^{iΔ} − 1) dΔ = (N/π)·∫_0^π T(Δ) sin Δ dΔ (by parts; T(±π) = 0),
// and with T(Δ) = sinh(Γ(π − Δ))/sinh(Γπ) the integral is 1/(1 + Γ²), the
// first Fourier coefficient of the exponential kernel: a restoring force
// b²·ξ with b² = P²/(1 + Γ²).  The distance rule's 1/(1 + v_j) adds a force in
// phase with the velocity, i·a·ξ' with a = 2P²Γ²/(1 + Γ²)² (docs/physics.md,
// "The small-signal law with the drift term"), so ξ'' + i·a·ξ' + b²·ξ = 0 and
// |ξ| ∝ |sin(β z)| with
//     β = √(b² + a²/4);
// the first harmonic, I_1 ≈ 2·J_1(X) with X ∝ |ξ|, is largest at z = π/(2β).
// Without the drift term (β = b) the maximum would lie 0.36 % further at
// Γ = 3 and 0.56 % at Γ = 1, beyond the 0.05 % asked for there.

struct CSmallSignal {
    double zMax;   // z of the first maximum of I_1, from the parabola through three rows
    double i1Max;  // I_1 there (the largest sample)
};

CSmallSignal FirstHarmonicMaximum(int32_t nParticles, double decay, double resonatorPhase,
                                  SpaceChargeModel model) {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = nParticles;
    params.m_nHarmonics = 1;
    params.m_nPoints = 2000;
    params.m_dPlasmaFreq = 0.3;
    params.m_dCoulombDecay = decay;
    params.m_adModulation[0] = 0.01;
    params.m_adPhase[0] = resonatorPhase;
    // Past the quarter wavelength of either model, about 2.4 times the theory's.
    params.m_adLength[0] = 1.2 * PI * std::sqrt(1.0 + decay * decay) / 0.3;
    const CCalcResults r = RunWith(params, CCalcOptions{}, model);
    int32_t best = 1;
    for (int32_t row = 1; row + 1 < r.m_nRows; ++row) {
        if (r.m_ppfHarmonic[row][0] > r.m_ppfHarmonic[best][0])
            best = row;
    }
    const double a = r.m_ppfHarmonic[best - 1][0];
    const double b = r.m_ppfHarmonic[best][0];
    const double c = r.m_ppfHarmonic[best + 1][0];
    const double dz = params.m_adLength[0] / (params.m_nPoints - 1);
    return {(best + 0.5 * (a - c) / (a - 2 * b + c)) * dz, b};
}

double QuarterPlasmaWavelength(double decay) {
    const double p2 = 0.3 * 0.3, g2 = decay * decay;
    const double b2 = p2 / (1.0 + g2);
    const double a = 2.0 * p2 * g2 / ((1.0 + g2) * (1.0 + g2));
    return PI / (2.0 * std::sqrt(b2 + a * a / 4.0));
}

TEST(PeriodicSmallSignal, FirstHarmonicPeaksAtTheQuarterPlasmaWavelengthAnywhereInThePeriod) {
    // The resonator's phase puts the bunch in the middle of the period, near
    // its ends, and between: with 192 particles, and with 96; both give the z
    // of 500 particles' maximum to better than 1e-6 (the next test).
    // The linear theory holds while the displacement at the maximum (about
    // 0.1 rad at AM 0.01) is small against the kernel's width 1/Γ: at Γ = 6 it
    // is not, and the maximum comes 0.13 % early (5e-4 at AM 0.001).
    for (const auto& [decay, tolerance] :
         {std::pair{1.0, 5e-4}, std::pair{3.0, 5e-4}, std::pair{6.0, 2e-3}}) {
        const double zTheory = QuarterPlasmaWavelength(decay);
        // Every place of the bunch at Γ = 3; the middle and an end at the others.
        std::vector<std::pair<int32_t, double>> places = {{192, 0.0}, {96, 3.1}};
        if (decay == 3.0)
            places.insert(places.end(), {{96, 1.6}, {96, 4.7}, {96, 6.2}});
        for (const auto& [nParticles, resonatorPhase] : places) {
            SCOPED_TRACE("decay " + std::to_string(decay) + ", " + std::to_string(nParticles) +
                         " particles, resonator phase " + std::to_string(resonatorPhase));
            const CSmallSignal train =
                FirstHarmonicMaximum(nParticles, decay, resonatorPhase, SPACE_CHARGE_TRAIN);
            EXPECT_NEAR(train.zMax / zTheory, 1.0, tolerance) << "z = " << train.zMax;
        }
        // One period alone, with its one-sided forces at the ends, is far off
        // (where the kernel is short against the period).
        if (decay >= 3.0) {
            const CSmallSignal period =
                FirstHarmonicMaximum(192, decay, 0.0, SPACE_CHARGE_PERIOD);
            EXPECT_GT(period.zMax / zTheory, 1.3) << "z = " << period.zMax;
        }
    }
}

TEST(PeriodicSmallSignal, ConvergesInTheNumberOfParticlesFasterThanOnePeriod) {
    // The z of the maximum and the maximum itself against 192 particles.
    const double decay = 3.0;
    const CSmallSignal trainLimit = FirstHarmonicMaximum(192, decay, 0.0, SPACE_CHARGE_TRAIN);
    const CSmallSignal periodLimit = FirstHarmonicMaximum(192, decay, 0.0, SPACE_CHARGE_PERIOD);
    for (const int32_t nParticles : {48, 96}) {
        SCOPED_TRACE(std::to_string(nParticles) + " particles");
        const CSmallSignal train = FirstHarmonicMaximum(nParticles, decay, 0.0, SPACE_CHARGE_TRAIN);
        const CSmallSignal period =
            FirstHarmonicMaximum(nParticles, decay, 0.0, SPACE_CHARGE_PERIOD);
        const double trainError = std::fabs(train.zMax / trainLimit.zMax - 1.0);
        const double periodError = std::fabs(period.zMax / periodLimit.zMax - 1.0);
        // Measured against 500 particles: 5.5e-5 and 3e-7 against 0.094 and 0.024.
        EXPECT_LT(trainError, 2e-4);
        EXPECT_LT(trainError, periodError / 100);
        EXPECT_LT(std::fabs(train.i1Max / trainLimit.i1Max - 1.0),
                  std::fabs(period.i1Max / periodLimit.i1Max - 1.0) / 100);
    }
}

}  // namespace
