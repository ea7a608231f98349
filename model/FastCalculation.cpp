#include "FastCalculation.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Calculation.h"
#include "PairKernel.h"
#include "RungeKutta.h"
#include "WorkerPool.h"

namespace {

constexpr double PI = 3.141592653589793;
// Particles per task of the harmonics: cos and sin of n·φ for every harmonic.
constexpr int32_t HARMONIC_BLOCK = 32;
// Particles per task of the pair sums, at least (a divisor of PAIR_BLOCK).
constexpr int32_t MIN_PAIR_TASK = 4;

std::unique_ptr<double[]> TryAllocateDoubles(size_t nCount) {
    return std::unique_ptr<double[]>(new (std::nothrow) double[nCount]);
}

}  // namespace

CFastCalculation::CFastCalculation() = default;
CFastCalculation::~CFastCalculation() = default;

bool CFastCalculation::Init(const CCalcParams& params, int32_t nThreads) {
    m_pParams = &params;
    m_nParticles = params.m_nParticles;
    m_nHarmonics = params.m_nHarmonics;
    m_dPlasmaSquared = params.m_dPlasmaFreq * params.m_dPlasmaFreq;
    const auto nPadded = size_t(PaddedParticleCount(m_nParticles));
    const size_t nState = 2 * size_t(m_nParticles);
    const size_t nTable = size_t(m_nParticles) * size_t(m_nHarmonics);
    m_pdPhase = TryAllocateDoubles(nPadded);
    m_pdRatio = TryAllocateDoubles(nPadded);
    m_pdSum = TryAllocateDoubles(nPadded);
    m_pdK = TryAllocateDoubles(nState);
    m_pdY0 = TryAllocateDoubles(nState);
    m_pdAcc = TryAllocateDoubles(nState);
    m_pdCos = TryAllocateDoubles(nTable + 2 * size_t(m_nHarmonics));
    m_pdSin = TryAllocateDoubles(nTable);
    const bool bAllocated =
        m_pdPhase && m_pdRatio && m_pdSum && m_pdK && m_pdY0 && m_pdAcc && m_pdCos && m_pdSin;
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
    const int32_t nUse = std::clamp(nThreads, 1, std::max(nTasks, 1));
    m_pool.reset();
    if (nUse > 1)
        m_pool.reset(new (std::nothrow) CWorkerPool(nUse));
    return true;
}

int32_t CFastCalculation::ThreadCount() const {
    return m_pool ? m_pool->ThreadCount() : 1;
}

void CFastCalculation::RunTasks(int32_t nTasks, void (*task)(void*, int32_t)) {
    if (m_pool) {
        m_pool->Run(nTasks, task, this);
    } else {
        for (int32_t t = 0; t < nTasks; ++t)
            task(this, t);
    }
}

void CFastCalculation::PairSumTask(void* context, int32_t nTask) {
    auto* self = static_cast<CFastCalculation*>(context);
    ComputePairSums(self->m_pdPhase.get(), self->m_pdRatio.get(), self->m_nParticles,
                    self->m_pParams->m_dCoulombDecay, nTask * self->m_nPairTask, self->m_nPairTask,
                    self->m_pdSum.get());
}

void CFastCalculation::ComputeDerivatives(const double* y, double* derivative) {
    const int32_t nParticles = m_nParticles;
    for (int32_t j = 0; j < nParticles; ++j) {
        m_pdPhase[j] = y[j];
        m_pdRatio[j] = 1.0 + y[nParticles + j];
    }
    RunTasks(PaddedParticleCount(nParticles) / m_nPairTask, PairSumTask);
    for (int32_t i = 0; i < nParticles; ++i) {
        derivative[i] = y[nParticles + i];
        const double ratio = 1.0 + y[nParticles + i];
        const double cube = ratio * ratio * ratio;
        derivative[nParticles + i] = cube * m_pdSum[i] * m_dPlasmaSquared * (-PI) / nParticles;
    }
}

void CFastCalculation::IntegrateRK4(double z1, double z2, double hMax, double* y) {
    StepRK4([this](const double* state, double* k) { ComputeDerivatives(state, k); }, z1, z2, hMax,
            2 * size_t(m_nParticles), y, m_pdK.get(), m_pdY0.get(), m_pdAcc.get());
}

void CFastCalculation::HarmonicTask(void* context, int32_t nTask) {
    auto* self = static_cast<CFastCalculation*>(context);
    const int32_t nHarmonics = self->m_nHarmonics;
    const int32_t jEnd = std::min((nTask + 1) * HARMONIC_BLOCK, self->m_nParticles);
    for (int32_t j = nTask * HARMONIC_BLOCK; j < jEnd; ++j) {
        const double phase = self->m_pdHarmonicPhase[j];
        double* cosines = self->m_pdCos.get() + size_t(j) * nHarmonics;
        double* sines = self->m_pdSin.get() + size_t(j) * nHarmonics;
        // The direct formula, as the literal algorithm computes it, so that the
        // stored amplitudes are the literal ones to the last bit; the sums run
        // in particle order on the calling thread.
        for (int32_t n = 1; n <= nHarmonics; ++n) {
            cosines[n - 1] = std::cos(n * phase);
            sines[n - 1] = std::sin(n * phase);
        }
    }
}

void CFastCalculation::ComputeHarmonics(const double* state, double* amplitudes,
                                        double* outputFactor) {
    const int32_t nParticles = m_nParticles;
    const int32_t nHarmonics = m_nHarmonics;
    m_pdHarmonicPhase = state;
    RunTasks((nParticles + HARMONIC_BLOCK - 1) / HARMONIC_BLOCK, HarmonicTask);
    // Each sum from 0 in particle order; the inner loop runs over the
    // harmonics, which are independent.
    double* sumCos = m_pdCos.get() + size_t(nParticles) * nHarmonics;
    double* sumSin = sumCos + nHarmonics;
    std::fill(sumCos, sumCos + 2 * nHarmonics, 0.0);
    for (int32_t j = 0; j < nParticles; ++j) {
        const double* cosines = m_pdCos.get() + size_t(j) * nHarmonics;
        const double* sines = m_pdSin.get() + size_t(j) * nHarmonics;
        for (int32_t n = 0; n < nHarmonics; ++n) {
            sumCos[n] += cosines[n];
            sumSin[n] += sines[n];
        }
    }
    for (int32_t n = 0; n < nHarmonics; ++n) {
        amplitudes[n] = 2.0 * std::sqrt(sumSin[n] * sumSin[n] + sumCos[n] * sumCos[n]) / nParticles;
    }
    *outputFactor = ComputeOutputFactor(state, nParticles, amplitudes[0]);
}
