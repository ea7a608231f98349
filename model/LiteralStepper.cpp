#include "LiteralStepper.h"

#include <cmath>
#include <cstddef>

#include "BeamPhysics.h"
#include "Harmonics.h"
#include "MathConstants.h"
#include "PeriodicKernel.h"
#include "PortableMath.h"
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
    return sign * portable::Exp(-decay * std::fabs(d));
}

// The equations of motion of the large particles.  The beam of one period is
// N thin discs of equal charge; the field of a disc along the drift tube falls
// off exponentially with the distance (the disc model of large-signal klystron
// theory; with P = 0 it gives the ballistic bunching law I_1/I_0 = 2·J_1(X),
// D. L. Webster, J. Appl. Phys. 10, 501 (1939), which CalculationTest checks):
//
//     dφ_i/dz = v_i
//     dv_i/dz = −(π P² / N) · (1 + v_i)³ · Σ_{j≠i} sgn(d_ij) · exp(−Γ·|d_ij|),
//     d_ij = (φ_j − φ_i) / (1 + v_j)
//
// Units, all relative: z is the distance along the tube as the transit angle
// of the unperturbed beam (ω·z/V0, radians); φ_i is the particle's phase at z
// (ω times its time of arrival, less z; radians), 2πi/N before the first
// resonator; v_i = V0/V_i − 1, so that dφ/dz = v (the graphs show V/V0 =
// 1/(1 + v)); P = ω_p/ω is the plasma frequency parameter (m_dPlasmaFreq), Γ
// the decay of the Coulomb forces per unit of z (m_dCoulombDecay); d_ij is the
// distance of j from i in z, its phase difference at j's velocity.  (1 + v)³
// = (V0/V)³ turns the force, a change of velocity in time, into a change of v
// along z: dv/dz = −(V0/V²)·dV/dz and dV/dz = (dV/dt)/V.  The factor π/N
// makes P the beam's plasma frequency: with the images of the neighbouring
// periods (PeriodicKernel.h) a barely modulated beam oscillates at the reduced
// plasma wavenumber P/√(1 + Γ²) (derived and tested in PeriodicRunTest.cpp).
// These are the classic model's; the model settings change two parts: the
// neighbouring periods add each particle's images to the sum (PeriodicKernel.h),
// the disks in a tunnel make the kernel a weighted sum of such exponentials
// (DiskKernel.h), and the relativistic beam multiplies (1 + v)³ by the mass
// factor (γ0/γ)³ (BeamPhysics.h).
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

bool CLiteralStepper::Init(const CCalcParams& params, const CCalcOptions& options) {
    return Init(params, options, CModelSettings{});
}

bool CLiteralStepper::Init(const CCalcParams& params, const CCalcOptions& options,
                           const CModelSettings& settings) {
    (void)options;
    m_pParams = &params;
    m_nSpaceCharge = settings.m_nSpaceCharge;
    m_dGamma0Squared =
        settings.m_bRelativistic ? settings.m_dGamma0 * settings.m_dGamma0 : 0.0;
    const size_t nParticles = size_t(params.m_nParticles);
    const size_t nState = 2 * nParticles;
    m_pdK = TryAllocateArray<double>(nState);
    m_pdY0 = TryAllocateArray<double>(nState);
    m_pdAcc = TryAllocateArray<double>(nState);
    bool bAllocated = m_pdK && m_pdY0 && m_pdAcc;
    if (m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
        m_sources = TryAllocateArray<CImageSource>(nParticles);
        bAllocated = bAllocated && m_sources;
    } else if (m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        m_diskTerms = MakeDiskTerms(settings.m_dDiskTunnel, settings.m_dDiskFill);
        m_sources = TryAllocateArray<CImageSource>(nParticles * size_t(m_diskTerms.m_nTerms));
        bAllocated = bAllocated && m_sources;
    }
    if (m_dGamma0Squared != 0.0 || m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        m_pdSum = TryAllocateArray<double>(nParticles);
        bAllocated = bAllocated && m_pdSum;
    }
    if (!bAllocated) {
        m_pdK.reset();
        m_pdY0.reset();
        m_pdAcc.reset();
        m_sources.reset();
        m_pdSum.reset();
        return false;
    }
    return true;
}

void CLiteralStepper::Derivatives(const double* y, double* derivative) {
    const int32_t nParticles = m_pParams->m_nParticles;
    if (m_dGamma0Squared != 0.0 || m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        // The sums first, then the derivatives with the mass factor.
        double* sums = m_pdSum.get();
        PairSums(y, sums);
        const double plasmaSquared = m_pParams->m_dPlasmaFreq * m_pParams->m_dPlasmaFreq;
        for (int32_t i = 0; i < nParticles; ++i) {
            derivative[i] = y[nParticles + i];
            const double ratio = 1.0 + y[nParticles + i];
            double cube = ratio * ratio * ratio;
            if (m_dGamma0Squared != 0.0)
                cube = cube * RelativisticMassFactor(m_dGamma0Squared, ratio);
            derivative[nParticles + i] = cube * sums[i] * plasmaSquared * (-PI) / nParticles;
        }
        return;
    }
    ClassicDerivatives(y, derivative);
}

void CLiteralStepper::PairSums(const double* y, double* sums) {
    const int32_t nParticles = m_pParams->m_nParticles;
    if (m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        // Per term the sum over j in order, then the terms weighted in order.
        const int32_t nTerms = m_diskTerms.m_nTerms;
        for (int32_t n = 0; n < nTerms; ++n) {
            CImageSource* sources = m_sources.get() + size_t(n) * size_t(nParticles);
            for (int32_t j = 0; j < nParticles; ++j) {
                sources[j] =
                    MakeImageSource(y[j], 1.0 + y[nParticles + j], m_diskTerms.m_adDecay[n]);
            }
        }
        for (int32_t i = 0; i < nParticles; ++i) {
            double sum = 0.0;
            for (int32_t n = 0; n < nTerms; ++n) {
                const CImageSource* sources = m_sources.get() + size_t(n) * size_t(nParticles);
                double term = 0.0;
                for (int32_t j = 0; j < nParticles; ++j) {
                    if (j != i)
                        term += ImageSeriesTerm(sources[j], sources[i].m_dPhase);
                }
                sum += m_diskTerms.m_adWeight[n] * term;
            }
            sums[i] = sum;
        }
        return;
    }
    if (m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
        for (int32_t j = 0; j < nParticles; ++j) {
            m_sources[j] =
                MakeImageSource(y[j], 1.0 + y[nParticles + j], m_pParams->m_dCoulombDecay);
        }
    }
    const double decay = m_pParams->m_dCoulombDecay;
    for (int32_t i = 0; i < nParticles; ++i) {
        double sum = 0.0;
        for (int32_t j = 0; j < nParticles; ++j) {
            if (j == i)
                continue;
            sum += m_nSpaceCharge == SPACE_CHARGE_TRAIN
                       ? ImageSeriesTerm(m_sources[j], m_sources[i].m_dPhase)
                       : PeriodPairTerm(y[i], y[j], 1.0 + y[nParticles + j], decay);
        }
        sums[i] = sum;
    }
}

void CLiteralStepper::ClassicDerivatives(const double* y, double* derivative) {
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
