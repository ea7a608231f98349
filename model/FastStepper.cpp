#include "FastStepper.h"

#include <algorithm>
#include <new>

#include "Harmonics.h"
#include "MathConstants.h"
#include "PairKernel.h"
#include "RungeKutta.h"
#include "TryAllocate.h"
#include "WorkerPool.h"

namespace {

// Particles per task of the harmonics: cos and sin of n·φ for every harmonic.
constexpr int32_t HARMONIC_BLOCK = 32;
// Particles per task of the pair sums, at least (a divisor of PAIR_BLOCK).
constexpr int32_t MIN_PAIR_TASK = 4;

}  // namespace

CFastStepper::CFastStepper() = default;
CFastStepper::~CFastStepper() = default;

bool CFastStepper::Init(const CCalcParams& params, const CCalcOptions& options) {
    m_pParams = &params;
    m_nSpaceCharge = options.m_nSpaceCharge;
    m_nParticles = params.m_nParticles;
    m_nHarmonics = params.m_nHarmonics;
    m_dPlasmaSquared = params.m_dPlasmaFreq * params.m_dPlasmaFreq;
    const auto nPadded = size_t(PaddedParticleCount(m_nParticles));
    const size_t nState = 2 * size_t(m_nParticles);
    const size_t nTable = size_t(m_nParticles) * size_t(m_nHarmonics);
    m_pdPhase = TryAllocateArray<double>(nPadded);
    m_pdRatio = TryAllocateArray<double>(nPadded);
    m_pdSum = TryAllocateArray<double>(nPadded);
    m_pdK = TryAllocateArray<double>(nState);
    m_pdY0 = TryAllocateArray<double>(nState);
    m_pdAcc = TryAllocateArray<double>(nState);
    m_pdCos = TryAllocateArray<double>(nTable);
    m_pdSin = TryAllocateArray<double>(nTable);
    const bool bImages = m_nSpaceCharge != SPACE_CHARGE_TRAIN || m_images.Allocate(m_nParticles);
    const bool bAllocated = m_pdPhase && m_pdRatio && m_pdSum && m_pdK && m_pdY0 && m_pdAcc &&
                            m_pdCos && m_pdSin && bImages;
    if (!bAllocated) {
        for (auto* array :
             {&m_pdPhase, &m_pdRatio, &m_pdSum, &m_pdK, &m_pdY0, &m_pdAcc, &m_pdCos, &m_pdSin}) {
            array->reset();
        }
        return false;
    }
    // Padding lanes compute sums that are never read; finite values keep
    // them off the slow path.
    std::fill(m_pdPhase.get(), m_pdPhase.get() + nPadded, 0.0);
    std::fill(m_pdRatio.get(), m_pdRatio.get() + nPadded, 1.0);

    // Tasks of one vector of particles, but at least 4: about 125 tasks for
    // 500 particles, so that 15 threads, some on busy cores, end together.
    m_nPairTask = std::max(PairKernelLanes(), MIN_PAIR_TASK);
    const int32_t nTasks = int32_t(nPadded) / m_nPairTask;
    const int32_t nUse = std::clamp(CalculationThreads(options), 1, std::max(nTasks, 1));
    m_pool.reset();
    if (nUse > 1)
        m_pool.reset(new (std::nothrow) CWorkerPool(nUse));
    return true;
}

int32_t CFastStepper::ThreadCount() const {
    return m_pool ? m_pool->ThreadCount() : 1;
}

void CFastStepper::RunTasks(int32_t nTasks, void (*task)(void*, int32_t)) {
    if (m_pool) {
        m_pool->Run(nTasks, task, this);
    } else {
        for (int32_t t = 0; t < nTasks; ++t)
            task(this, t);
    }
}

void CFastStepper::PairSumTask(void* context, int32_t nTask) {
    auto* self = static_cast<CFastStepper*>(context);
    ComputePairSums(self->m_pdPhase.get(), self->m_pdRatio.get(), self->m_nParticles,
                    self->m_pParams->m_dCoulombDecay, nTask * self->m_nPairTask, self->m_nPairTask,
                    self->m_pdSum.get());
}

void CFastStepper::PeriodicSumTask(void* context, int32_t nTask) {
    auto* self = static_cast<CFastStepper*>(context);
    ComputePeriodicPairSums(self->m_images, nTask * self->m_nPairTask, self->m_nPairTask,
                            self->m_pdSum.get());
}

void CFastStepper::ComputeDerivatives(const double* y, double* derivative) {
    const int32_t nParticles = m_nParticles;
    for (int32_t j = 0; j < nParticles; ++j) {
        m_pdPhase[j] = y[j];
        m_pdRatio[j] = 1.0 + y[nParticles + j];
    }
    if (m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
        // What every term of a particle shares, once, before the tasks.
        m_images.Prepare(m_pdPhase.get(), m_pdRatio.get(), nParticles, m_pParams->m_dCoulombDecay);
        RunTasks(PaddedParticleCount(nParticles) / m_nPairTask, PeriodicSumTask);
    } else {
        RunTasks(PaddedParticleCount(nParticles) / m_nPairTask, PairSumTask);
    }
    for (int32_t i = 0; i < nParticles; ++i) {
        derivative[i] = y[nParticles + i];
        const double ratio = 1.0 + y[nParticles + i];
        const double cube = ratio * ratio * ratio;
        derivative[nParticles + i] = cube * m_pdSum[i] * m_dPlasmaSquared * (-PI) / nParticles;
    }
}

void CFastStepper::IntegrateRK4(double z1, double z2, double hMax, double* y) {
    StepRK4([this](const double* state, double* k) { ComputeDerivatives(state, k); }, z1, z2, hMax,
            2 * size_t(m_nParticles), y, m_pdK.get(), m_pdY0.get(), m_pdAcc.get());
}

void CFastStepper::HarmonicTask(void* context, int32_t nTask) {
    auto* self = static_cast<CFastStepper*>(context);
    const int32_t nHarmonics = self->m_nHarmonics;
    const int32_t jEnd = std::min((nTask + 1) * HARMONIC_BLOCK, self->m_nParticles);
    for (int32_t j = nTask * HARMONIC_BLOCK; j < jEnd; ++j) {
        // The direct formula, as the literal stepper computes it, so that the
        // stored amplitudes are the literal ones to the last bit.
        ComputeHarmonicTerms(self->m_pdHarmonicPhase[j], nHarmonics,
                             self->m_pdCos.get() + size_t(j) * nHarmonics,
                             self->m_pdSin.get() + size_t(j) * nHarmonics);
    }
}

void CFastStepper::ComputeHarmonics(const double* state, double* amplitudes, double* outputFactor) {
    m_pdHarmonicPhase = state;
    RunTasks((m_nParticles + HARMONIC_BLOCK - 1) / HARMONIC_BLOCK, HarmonicTask);
    // The sums run in particle order on the calling thread.
    SumHarmonicTerms(m_pdCos.get(), m_pdSin.get(), m_nParticles, m_nHarmonics, amplitudes);
    *outputFactor = ComputeOutputFactor(state, m_nParticles, amplitudes[0]);
}

void CFastStepper::SampleAndStep(double* y, double* amplitudes, double* outputFactor,
                                 const CStepInterval* pInterval) {
    ComputeHarmonics(y, amplitudes, outputFactor);
    if (pInterval != nullptr)
        IntegrateRK4(pInterval->m_dZ1, pInterval->m_dZ2, pInterval->m_dHMax, y);
}
