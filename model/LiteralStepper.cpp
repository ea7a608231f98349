#include "LiteralStepper.h"

#include <cmath>
#include <cstddef>

#include "Harmonics.h"
#include "MathConstants.h"
#include "RungeKutta.h"
#include "TryAllocate.h"

namespace {

// The force of particle j on particle i within one period, with the distance
// measured at particle j's velocity: sgn(d)·exp(−decay·|d|),
// d = (φ_j − φ_i)/(1 + v_j).
inline double PeriodPairTerm(double phaseI, double phaseJ, double ratioJ, double decay) {
    const double d = (phaseJ - phaseI) / ratioJ;
    // A product, not a branch: not-a-number in d must reach the sum.
    const double sign = d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
    return sign * std::exp(-decay * std::fabs(d));
}

// dφ_i/dz = v_i;  dv_i/dz = (1 + v_i)³ · Σ_{j≠i} pairTerm(φ_i, φ_j, 1 + v_j, Γ) · P² · (−π) / N.
template <class PairTerm>
void ComputeDerivativesWith(const CCalcParams& params, const double* y, double* derivative,
                            PairTerm&& pairTerm) {
    const int32_t nParticles = params.m_nParticles;
    const double plasmaSquared = params.m_dPlasmaFreq * params.m_dPlasmaFreq;
    const double decay = params.m_dCoulombDecay;
    for (int32_t i = 0; i < nParticles; ++i) {
        derivative[i] = y[nParticles + i];
        double sum = 0.0;
        for (int32_t j = 0; j < nParticles; ++j) {
            if (j == i)
                continue;
            sum += pairTerm(y[i], y[j], 1.0 + y[nParticles + j], decay);
        }
        const double ratio = 1.0 + y[nParticles + i];
        const double cube = ratio * ratio * ratio;
        derivative[nParticles + i] = cube * sum * plasmaSquared * (-PI) / nParticles;
    }
}

}  // namespace

void ComputeDerivatives(const CCalcParams& params, const double* y, double* derivative) {
    ComputeDerivativesWith(params, y, derivative, PeriodPairTerm);
}

bool IntegrateRK4(const CCalcParams& params, double z1, double z2, double hMax, int32_t n,
                  double* y) {
    const auto nCount = size_t(n);
    auto k = TryAllocateArray<double>(nCount);
    auto y0 = TryAllocateArray<double>(nCount);
    auto acc = TryAllocateArray<double>(nCount);
    if (!k || !y0 || !acc)
        return false;
    StepRK4([&params](const double* state,
                      double* derivative) { ComputeDerivatives(params, state, derivative); },
            z1, z2, hMax, nCount, y, k.get(), y0.get(), acc.get());
    return true;
}

bool CLiteralStepper::Init(const CCalcParams& params, const CCalcOptions& options) {
    m_pParams = &params;
    m_nSpaceCharge = options.m_nSpaceCharge;
    const size_t nState = 2 * size_t(params.m_nParticles);
    m_pdK = TryAllocateArray<double>(nState);
    m_pdY0 = TryAllocateArray<double>(nState);
    m_pdAcc = TryAllocateArray<double>(nState);
    if (!m_pdK || !m_pdY0 || !m_pdAcc) {
        m_pdK.reset();
        m_pdY0.reset();
        m_pdAcc.reset();
        return false;
    }
    return true;
}

void CLiteralStepper::Derivatives(const double* y, double* derivative) const {
    // TODO: SPACE_CHARGE_TRAIN computes as SPACE_CHARGE_PERIOD until its pair
    // term (PeriodicPairTerm, PeriodicKernel.h) is passed here instead.
    ComputeDerivativesWith(*m_pParams, y, derivative, PeriodPairTerm);
}

void CLiteralStepper::SampleAndStep(double* y, double* amplitudes, double* outputFactor,
                                    const CStepInterval* pInterval) {
    const int32_t nParticles = m_pParams->m_nParticles;
    ComputeHarmonics(y, nParticles, m_pParams->m_nHarmonics, amplitudes, outputFactor);
    if (pInterval == nullptr)
        return;
    StepRK4([this](const double* state, double* derivative) { Derivatives(state, derivative); },
            pInterval->m_dZ1, pInterval->m_dZ2, pInterval->m_dHMax, 2 * size_t(nParticles), y,
            m_pdK.get(), m_pdY0.get(), m_pdAcc.get());
}
