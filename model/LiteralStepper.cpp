#include "LiteralStepper.h"

#include <cmath>
#include <cstddef>

#include "Harmonics.h"
#include "MathConstants.h"
#include "PeriodicKernel.h"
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

// dφ_i/dz = v_i;  dv_i/dz = (1 + v_i)³ · Σ_{j≠i} pairTerm(i, j) · P² · (−π) / N.
template <class PairTerm>
void ComputeDerivativesWith(const CCalcParams& params, const double* y, double* derivative,
                            PairTerm&& pairTerm) {
    const int32_t nParticles = params.m_nParticles;
    const double plasmaSquared = params.m_dPlasmaFreq * params.m_dPlasmaFreq;
    for (int32_t i = 0; i < nParticles; ++i) {
        derivative[i] = y[nParticles + i];
        double sum = 0.0;
        for (int32_t j = 0; j < nParticles; ++j) {
            if (j == i)
                continue;
            sum += pairTerm(i, j);
        }
        const double ratio = 1.0 + y[nParticles + i];
        const double cube = ratio * ratio * ratio;
        derivative[nParticles + i] = cube * sum * plasmaSquared * (-PI) / nParticles;
    }
}

// The pair terms of one period from the state.
void ComputePeriodDerivatives(const CCalcParams& params, const double* y, double* derivative) {
    const int32_t nParticles = params.m_nParticles;
    const double decay = params.m_dCoulombDecay;
    ComputeDerivativesWith(params, y, derivative, [&](int32_t i, int32_t j) {
        return PeriodPairTerm(y[i], y[j], 1.0 + y[nParticles + j], decay);
    });
}

}  // namespace

void ComputeDerivatives(const CCalcParams& params, const double* y, double* derivative) {
    ComputePeriodDerivatives(params, y, derivative);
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

bool CLiteralStepper::Init(const CCalcParams& params, const CModelSettings& settings) {
    m_pParams = &params;
    m_nSpaceCharge = settings.m_nSpaceCharge;
    const size_t nState = 2 * size_t(params.m_nParticles);
    m_pdK = TryAllocateArray<double>(nState);
    m_pdY0 = TryAllocateArray<double>(nState);
    m_pdAcc = TryAllocateArray<double>(nState);
    if (m_nSpaceCharge == SPACE_CHARGE_TRAIN)
        m_sources = TryAllocateArray<CImageSource>(size_t(params.m_nParticles));
    if (!m_pdK || !m_pdY0 || !m_pdAcc || (m_nSpaceCharge == SPACE_CHARGE_TRAIN && !m_sources)) {
        m_pdK.reset();
        m_pdY0.reset();
        m_pdAcc.reset();
        m_sources.reset();
        return false;
    }
    return true;
}

void CLiteralStepper::Derivatives(const double* y, double* derivative) {
    if (m_nSpaceCharge != SPACE_CHARGE_TRAIN) {
        ComputePeriodDerivatives(*m_pParams, y, derivative);
        return;
    }
    // With the images of the neighbouring periods (PeriodicKernel.h): what the
    // terms of particle j share (its reduced phase, the decay per radian and
    // the sums of the geometric series) once per evaluation, then every term
    // T_ij with std::exp.
    const int32_t nParticles = m_pParams->m_nParticles;
    for (int32_t j = 0; j < nParticles; ++j) {
        m_sources[j] = MakeImageSource(y[j], 1.0 + y[nParticles + j], m_pParams->m_dCoulombDecay);
    }
    const CImageSource* sources = m_sources.get();
    ComputeDerivativesWith(*m_pParams, y, derivative, [sources](int32_t i, int32_t j) {
        return ImageSeriesTerm(sources[j], sources[i].m_dPhase);
    });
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
