#include "FastStepper.h"

#include <algorithm>
#include <new>

#include "Harmonics.h"
#include "MathConstants.h"
#include "PairKernel.h"
#include "RungeKutta.h"
#include "ThreadChoice.h"
#include "TryAllocate.h"
#include "WorkerPool.h"

namespace {

// Particles per task of the harmonics when a row has no step after it.
constexpr int32_t HARMONIC_BLOCK = 32;
// Particles per task of the pair sums, at least (a divisor of PAIR_BLOCK).
constexpr int32_t MIN_PAIR_TASK = 4;
// The rounds of a row's first step that compute the harmonics' terms; the
// sums follow in the last one.
constexpr int32_t HARMONIC_TERM_ROUNDS = 3;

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
    // Tasks of one vector of particles, but at least 4.
    m_nPairTask = std::max(PairKernelLanes(), MIN_PAIR_TASK);
    m_nTasks = std::max(int32_t(nPadded) / m_nPairTask, 1);
    for (int32_t c = 0; c < 2; ++c) {
        m_pdPhase[c] = TryAllocateArray<double>(nPadded);
        m_pdRatio[c] = TryAllocateArray<double>(nPadded);
        m_pdVelocity[c] = TryAllocateArray<double>(size_t(m_nParticles));
    }
    m_pdSum = TryAllocateArray<double>(nPadded);
    m_pdY0 = TryAllocateArray<double>(nState);
    m_pdAcc = TryAllocateArray<double>(nState);
    m_pdCos = TryAllocateArray<double>(nTable);
    m_pdSin = TryAllocateArray<double>(nTable);
    m_pnSumBegin = TryAllocateArray<int32_t>(size_t(m_nTasks) + 1);
    bool bAllocated = m_pdPhase[0] && m_pdPhase[1] && m_pdRatio[0] && m_pdRatio[1] &&
                      m_pdVelocity[0] && m_pdVelocity[1] && m_pdSum && m_pdY0 && m_pdAcc &&
                      m_pdCos && m_pdSin && m_pnSumBegin;
    if (bAllocated && m_nSpaceCharge == SPACE_CHARGE_TRAIN)
        bAllocated = m_images.Allocate(m_nParticles);
    if (!bAllocated) {
        for (int32_t c = 0; c < 2; ++c) {
            m_pdPhase[c].reset();
            m_pdRatio[c].reset();
            m_pdVelocity[c].reset();
        }
        for (auto* array : {&m_pdSum, &m_pdY0, &m_pdAcc, &m_pdCos, &m_pdSin})
            array->reset();
        m_pnSumBegin.reset();
        return false;
    }
    // Padding lanes compute sums that are never read; finite values keep
    // them off the slow path.
    for (int32_t c = 0; c < 2; ++c) {
        std::fill(m_pdPhase[c].get(), m_pdPhase[c].get() + nPadded, 0.0);
        std::fill(m_pdRatio[c].get(), m_pdRatio[c].get() + nPadded, 1.0);
    }
    // Harmonic k (0-based) is summed by task ⌊k·T/H⌋: spread over the blocks.
    for (int32_t t = 0; t <= m_nTasks; ++t) {
        m_pnSumBegin[size_t(t)] =
            m_nHarmonics == 0
                ? 0
                : int32_t((int64_t{t} * m_nHarmonics + m_nTasks - 1) / m_nTasks);
    }

    const CThreadChoice choice = ChooseRunThreads(m_nParticles, options);
    const int32_t nUse = std::clamp(choice.nThreads, 1, m_nTasks);
    m_pool.reset();
    if (nUse > 1)
        m_pool.reset(new (std::nothrow) CWorkerPool(nUse, choice.bAdaptive));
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

void CFastStepper::LoadState(const double* y) {
    const int32_t nParticles = m_nParticles;
    double* phase = m_pdPhase[m_nInput].get();
    double* ratio = m_pdRatio[m_nInput].get();
    double* velocity = m_pdVelocity[m_nInput].get();
    for (int32_t j = 0; j < nParticles; ++j) {
        phase[j] = y[j];
        velocity[j] = y[nParticles + j];
        ratio[j] = 1.0 + y[nParticles + j];
    }
}

void CFastStepper::StageTask(void* context, int32_t nTask) {
    auto* self = static_cast<CFastStepper*>(context);
    const int32_t nParticles = self->m_nParticles;
    const int32_t nIn = self->m_nInput;
    const double* phase = self->m_pdPhase[nIn].get();
    const double* ratio = self->m_pdRatio[nIn].get();
    const double* velocity = self->m_pdVelocity[nIn].get();
    double* sums = self->m_pdSum.get();
    const int32_t i0 = nTask * self->m_nPairTask;
    if (self->m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
        ComputePeriodicPairSums(self->m_images, i0, self->m_nPairTask, sums);
    } else {
        ComputePairSums(phase, ratio, nParticles, self->m_pParams->m_dCoulombDecay, i0,
                        self->m_nPairTask, sums);
    }
    const int32_t iEnd = std::min(i0 + self->m_nPairTask, nParticles);
    const Stage nStage = self->m_nStage;
    const double h = self->m_dH;
    double* y0 = self->m_pdY0.get();
    double* acc = self->m_pdAcc.get();
    double* nextPhase = self->m_pdPhase[1 - nIn].get();
    double* nextRatio = self->m_pdRatio[1 - nIn].get();
    double* nextVelocity = self->m_pdVelocity[1 - nIn].get();
    for (int32_t i = i0; i < iEnd; ++i) {
        // The derivatives of particle i, as the literal right-hand side forms them.
        const size_t p = size_t(i);
        const size_t v = size_t(nParticles) + size_t(i);
        const double kPhase = velocity[i];
        const double cube = ratio[i] * ratio[i] * ratio[i];
        const double kVelocity = cube * sums[i] * self->m_dPlasmaSquared * (-PI) / nParticles;
        double yPhase = phase[i];
        double yVelocity = velocity[i];
        switch (nStage) {
            case STAGE_DERIVATIVE:
                self->m_pdDerivative[p] = kPhase;
                self->m_pdDerivative[v] = kVelocity;
                continue;
            case STAGE_1:
                y0[p] = yPhase;
                y0[v] = yVelocity;
                Rk4AfterStage1(h, kPhase, y0[p], acc[p], yPhase);
                Rk4AfterStage1(h, kVelocity, y0[v], acc[v], yVelocity);
                break;
            case STAGE_2:
                Rk4AfterStage2(h, kPhase, y0[p], acc[p], yPhase);
                Rk4AfterStage2(h, kVelocity, y0[v], acc[v], yVelocity);
                break;
            case STAGE_3:
                Rk4AfterStage3(h, kPhase, y0[p], acc[p], yPhase);
                Rk4AfterStage3(h, kVelocity, y0[v], acc[v], yVelocity);
                break;
            case STAGE_4:
                yPhase = Rk4AfterStage4(h, kPhase, acc[p]);
                yVelocity = Rk4AfterStage4(h, kVelocity, acc[v]);
                self->m_pdState[p] = yPhase;
                self->m_pdState[v] = yVelocity;
                break;
        }
        nextPhase[i] = yPhase;
        nextVelocity[i] = yVelocity;
        nextRatio[i] = 1.0 + yVelocity;
    }
    if (self->m_nHarmonicRound != 0)
        self->HarmonicWorkOfTask(nTask, nStage);
}

void CFastStepper::HarmonicWorkOfTask(int32_t nTask, int32_t nRound) {
    const int32_t nParticles = m_nParticles;
    const int32_t nHarmonics = m_nHarmonics;
    if (nRound <= HARMONIC_TERM_ROUNDS) {
        // The terms of this round's harmonics for the task's particles, from
        // the state the step started from.
        const int32_t nFirst = 1 + (nRound - 1) * nHarmonics / HARMONIC_TERM_ROUNDS;
        const int32_t nLast = nRound * nHarmonics / HARMONIC_TERM_ROUNDS;
        const int32_t iEnd = std::min((nTask + 1) * m_nPairTask, nParticles);
        for (int32_t i = nTask * m_nPairTask; i < iEnd; ++i) {
            ComputeHarmonicTermRange(m_pdY0[size_t(i)], nFirst, nLast,
                                     m_pdCos.get() + size_t(i) * size_t(nHarmonics),
                                     m_pdSin.get() + size_t(i) * size_t(nHarmonics));
        }
        return;
    }
    for (int32_t k = m_pnSumBegin[size_t(nTask)]; k < m_pnSumBegin[size_t(nTask) + 1]; ++k) {
        m_pdAmplitudes[k] =
            SumHarmonicTerm(m_pdCos.get(), m_pdSin.get(), nParticles, nHarmonics, k + 1);
        if (k == 0)
            *m_pdOutputFactor = ComputeOutputFactor(m_pdY0.get(), nParticles, m_pdAmplitudes[0]);
    }
}

void CFastStepper::RunStage(Stage nStage, double h) {
    m_nStage = nStage;
    m_dH = h;
    if (m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
        m_images.Prepare(m_pdPhase[m_nInput].get(), m_pdRatio[m_nInput].get(), m_nParticles,
                         m_pParams->m_dCoulombDecay);
    }
    RunTasks(m_nTasks, StageTask);
    if (nStage != STAGE_DERIVATIVE)
        m_nInput = 1 - m_nInput;
}

void CFastStepper::ComputeDerivatives(const double* y, double* derivative) {
    LoadState(y);
    m_pdDerivative = derivative;
    RunStage(STAGE_DERIVATIVE, 0.0);
}

void CFastStepper::Integrate(const CStepInterval& interval, double* y, double* amplitudes,
                             double* outputFactor) {
    LoadState(y);
    m_pdState = y;
    m_pdAmplitudes = amplitudes;
    m_pdOutputFactor = outputFactor;
    // An interval always has a first step; only it samples the row.
    m_nHarmonicRound = amplitudes != nullptr && m_nHarmonics > 0 ? 1 : 0;
    DriveRK4(interval.m_dZ1, interval.m_dZ2, interval.m_dHMax, [this](double h) {
        RunStage(STAGE_1, h);
        RunStage(STAGE_2, h);
        RunStage(STAGE_3, h);
        RunStage(STAGE_4, h);
        m_nHarmonicRound = 0;
    });
}

void CFastStepper::IntegrateRK4(double z1, double z2, double hMax, double* y) {
    Integrate(CStepInterval{z1, z2, hMax}, y, nullptr, nullptr);
}

void CFastStepper::HarmonicTermTask(void* context, int32_t nTask) {
    auto* self = static_cast<CFastStepper*>(context);
    const int32_t nHarmonics = self->m_nHarmonics;
    const int32_t jEnd = std::min((nTask + 1) * HARMONIC_BLOCK, self->m_nParticles);
    for (int32_t j = nTask * HARMONIC_BLOCK; j < jEnd; ++j) {
        // The direct formula, as the literal stepper computes it, so that the
        // stored amplitudes are the literal ones to the last bit.
        ComputeHarmonicTerms(self->m_pdHarmonicPhase[j], nHarmonics,
                             self->m_pdCos.get() + size_t(j) * size_t(nHarmonics),
                             self->m_pdSin.get() + size_t(j) * size_t(nHarmonics));
    }
}

void CFastStepper::ComputeHarmonics(const double* state, double* amplitudes,
                                    double* outputFactor) {
    m_pdHarmonicPhase = state;
    RunTasks((m_nParticles + HARMONIC_BLOCK - 1) / HARMONIC_BLOCK, HarmonicTermTask);
    // The sums run in particle order on the calling thread.
    SumHarmonicTerms(m_pdCos.get(), m_pdSin.get(), m_nParticles, m_nHarmonics, amplitudes);
    *outputFactor = ComputeOutputFactor(state, m_nParticles, amplitudes[0]);
}

void CFastStepper::SampleAndStep(double* y, double* amplitudes, double* outputFactor,
                                 const CStepInterval* pInterval) {
    if (pInterval != nullptr)
        Integrate(*pInterval, y, amplitudes, outputFactor);
    else
        ComputeHarmonics(y, amplitudes, outputFactor);
}
