#include "FastStepper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "BeamPhysics.h"
#include "Harmonics.h"
#include "MathConstants.h"
#include "PairKernel.h"
#include "RungeKutta.h"
#include "ThreadChoice.h"
#include "TryAllocate.h"
#include "WorkerPool.h"

namespace {

// Particles per task of the harmonics when a row has no step after it (the
// last row of a tube): cos φ and sin φ of each particle, then the angle
// addition up to harmonic H.  32 particles make a task of up to a few
// microseconds, well above the cost of handing it out (one atomic
// increment), and still 16 tasks for 500 particles to spread over the
// threads.  The figure dates from the first fast stepper, without a recorded
// measurement.
constexpr int32_t HARMONIC_BLOCK = 32;
// Particles per task of the pair sums, at least (a divisor of PAIR_BLOCK): a
// task is one vector of particles, but at least 4, about 125 tasks for 500
// particles, so that a core that is descheduled in the middle of a round
// holds back only a small part of it while the others take its block's
// remaining tasks.  Before, a task was a block of PAIR_BLOCK (8) particles,
// 63 tasks for 500.
constexpr int32_t MIN_PAIR_TASK = 4;
// Bounds of the harmonic terms by angle addition (FastStepper.h), per term:
// the library's cos and sin are within one unit in the last place (1.12e-16
// for values up to 1), so cos φ + i·sin φ is within 1.6e-16 of the true one;
// each step of the addition (two products and a sum per part) adds at most
// 4.7e-16 to the error's modulus and carries the error before it, so the terms
// of harmonic n lie within n · 6.3e-16 of the true ones, while the direct
// formula's lie within 1.12e-16 plus the rounding of its argument n·φ (up to
// 1.12e-16 · n·|φ|).  The constants are about twice those.  Two sums of N terms in the same order differ
// by at most those bounds summed plus both sums' roundings, at most
// 2^-53 · k for the k-th addition (every term is at most 1): N(N + 1) · 1.2e-16.
constexpr double TERM_STEP_BOUND = 1.2e-15;
constexpr double TERM_LIBRARY_BOUND = 4.6e-16;
constexpr double TERM_ARGUMENT_BOUND = 2.3e-16;
constexpr double SUM_ROUNDING_BOUND = 1.2e-16;
// The relative rounding of the amplitude's formula, twice over (both ways).
constexpr double AMPLITUDE_ROUNDING_BOUND = 2e-15;

// Every double within delta of value rounds to value's float.
bool FloatCertain(double value, double delta) {
    if (!std::isfinite(value) || !std::isfinite(delta))
        return false;
    const auto f = static_cast<float>(value);
    return static_cast<float>(value - delta) == f && static_cast<float>(value + delta) == f;
}

}  // namespace

CFastStepper::CFastStepper() = default;
CFastStepper::~CFastStepper() = default;

bool CFastStepper::Init(const CCalcParams& params, const CCalcOptions& options) {
    return Init(params, options, CModelSettings{});
}

bool CFastStepper::Init(const CCalcParams& params, const CCalcOptions& options,
                        const CModelSettings& settings) {
    m_pParams = &params;
    m_nSpaceCharge = settings.m_nSpaceCharge;
    m_dGamma0Squared =
        settings.m_bRelativistic ? settings.m_dGamma0 * settings.m_dGamma0 : 0.0;
    m_nParticles = params.m_nParticles;
    m_nHarmonics = params.m_nHarmonics;
    m_dPlasmaSquared = params.m_dPlasmaFreq * params.m_dPlasmaFreq;
    const auto nPadded = size_t(PaddedParticleCount(m_nParticles));
    const size_t nState = 2 * size_t(m_nParticles);
    const size_t nTable = size_t(m_nParticles) * size_t(m_nHarmonics);
    // Tasks of one vector of particles, but at least 4.
    m_nPairTask = std::max(PairKernelLanes(), MIN_PAIR_TASK);
    // The kernels take blocks of any size (but the WebAssembly ones).
    m_nGranule = PairSumsGranule();
    const int32_t nVectorTasks = std::max(int32_t(nPadded) / m_nPairTask, 1);
    m_nMaxTasks = nVectorTasks + MAX_CALC_THREADS;
    m_nLayoutThreads = 0;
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
    m_pnSumBegin = TryAllocateArray<int32_t>(size_t(m_nMaxTasks) + 1);
    m_pnTaskFirst = TryAllocateArray<int32_t>(size_t(m_nMaxTasks) + 1);
    m_pnBlockEnd = TryAllocateArray<int32_t>(size_t(MAX_CALC_THREADS));
    m_pbDirect = TryAllocateArray<bool>(size_t(std::max(m_nHarmonics, 1)));
    bool bAllocated = m_pdPhase[0] && m_pdPhase[1] && m_pdRatio[0] && m_pdRatio[1] &&
                      m_pdVelocity[0] && m_pdVelocity[1] && m_pdSum && m_pdY0 && m_pdAcc &&
                      m_pdCos && m_pdSin && m_pnSumBegin && m_pbDirect && m_pnTaskFirst &&
                      m_pnBlockEnd;
    if (bAllocated && m_nSpaceCharge == SPACE_CHARGE_TRAIN)
        bAllocated = m_images[0].Allocate(m_nParticles) && m_images[1].Allocate(m_nParticles);
    if (bAllocated && m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        m_pdDiskScratch = TryAllocateArray<double>(nPadded);
        const CDiskTerms terms = MakeDiskTerms(settings.m_dDiskTunnel, settings.m_dDiskFill);
        bAllocated = m_pdDiskScratch && m_disks[0].Allocate(m_nParticles, terms) &&
                     m_disks[1].Allocate(m_nParticles, terms);
    }
    m_bInputPrepared = false;
    if (!bAllocated) {
        for (int32_t c = 0; c < 2; ++c) {
            m_pdPhase[c].reset();
            m_pdRatio[c].reset();
            m_pdVelocity[c].reset();
        }
        for (auto* array : {&m_pdSum, &m_pdY0, &m_pdAcc, &m_pdCos, &m_pdSin})
            array->reset();
        m_pnSumBegin.reset();
        m_pbDirect.reset();
        return false;
    }
    // Padding lanes compute sums that are never read; finite values keep
    // them off the slow path.
    for (int32_t c = 0; c < 2; ++c) {
        std::fill(m_pdPhase[c].get(), m_pdPhase[c].get() + nPadded, 0.0);
        std::fill(m_pdRatio[c].get(), m_pdRatio[c].get() + nPadded, 1.0);
    }
    const CThreadChoice choice = ChooseRunThreads(m_nParticles, options);
    const int32_t nUse = std::clamp(choice.nThreads, 1, nVectorTasks);
    m_pool.reset();
    if (nUse > 1)
        m_pool.reset(new (std::nothrow) CWorkerPool(nUse, choice.bAdaptive));
    LayOutTasks(m_pool ? m_pool->ActiveCount() : 1);
    return true;
}

int32_t StageBlockBegin(int32_t nParticles, int32_t nGranule, int32_t nThreads, int32_t b) {
    const int32_t nGranules = (nParticles + nGranule - 1) / nGranule;
    return int32_t(int64_t{nGranules} * b / nThreads) * nGranule;
}

void CFastStepper::LayOutTasks(int32_t nThreads) {
    // Blocks of equal work: the round's particles (to whole granules; the
    // image kernels' sums run to the padded end) in nThreads runs.
    int32_t nTasks = 0;
    for (int32_t b = 0; b < nThreads; ++b) {
        const int32_t i0 = StageBlockBegin(m_nParticles, m_nGranule, nThreads, b);
        const int32_t i1 = StageBlockBegin(m_nParticles, m_nGranule, nThreads, b + 1);
        for (int32_t i = i0; i < i1; i += m_nPairTask)
            m_pnTaskFirst[size_t(nTasks++)] = i;
        m_pnBlockEnd[size_t(b)] = nTasks;
    }
    m_pnTaskFirst[size_t(nTasks)] = StageBlockBegin(m_nParticles, m_nGranule, nThreads, nThreads);
    m_nTasks = nTasks;
    m_nLayoutThreads = nThreads;
    // Harmonic k (0-based) is summed by task ⌊k·T/H⌋: spread over the blocks.
    for (int32_t t = 0; t <= m_nTasks; ++t) {
        m_pnSumBegin[size_t(t)] =
            m_nHarmonics == 0
                ? 0
                : int32_t((int64_t{t} * m_nHarmonics + m_nTasks - 1) / m_nTasks);
    }
}

void CFastStepper::RunStageTasks() {
    if (!m_pool) {
        for (int32_t t = 0; t < m_nTasks; ++t)
            StageTask(this, t);
        return;
    }
    if (m_pool->ActiveCount() != m_nLayoutThreads)
        LayOutTasks(m_pool->ActiveCount());
    m_pool->Run(m_nTasks, StageTask, this, m_pnBlockEnd.get());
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
    if (m_bInputPrepared) {
        // Bit for bit: a not-a-number is never equal to itself, and the
        // signs of zeros matter to the literal sums.
        if (std::memcmp(phase, y, sizeof(double) * size_t(nParticles)) == 0 &&
            std::memcmp(velocity, y + nParticles, sizeof(double) * size_t(nParticles)) == 0)
            return;
        m_bInputPrepared = false;
    }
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
    const int32_t i0 = self->m_pnTaskFirst[size_t(nTask)];
    const int32_t nCount = self->m_pnTaskFirst[size_t(nTask) + 1] - i0;
    if (self->m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
        ComputePeriodicPairSums(self->m_images[nIn], i0, nCount, sums);
    } else if (self->m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        self->m_disks[nIn].ComputeSums(i0, nCount, self->m_pdDiskScratch.get(), sums);
    } else {
        ComputePairSums(phase, ratio, nParticles, self->m_pParams->m_dCoulombDecay, i0, nCount,
                        sums);
    }
    const int32_t iEnd = std::min(i0 + nCount, nParticles);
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
        double cube = ratio[i] * ratio[i] * ratio[i];
        if (self->m_dGamma0Squared != 0.0)
            cube = cube * RelativisticMassFactor(self->m_dGamma0Squared, ratio[i]);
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
                if (self->m_pfRowPhase != nullptr) {
                    // As the row loop stores a state.
                    self->m_pfRowPhase[i] = static_cast<float>(yPhase);
                    self->m_pfRowVelocity[i] = static_cast<float>(1.0 / (1.0 + yVelocity));
                }
                break;
        }
        nextPhase[i] = yPhase;
        nextVelocity[i] = yVelocity;
        nextRatio[i] = 1.0 + yVelocity;
    }
    if (self->m_bPrepareNext) {
        if (self->m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
            self->m_images[1 - nIn].PrepareRange(nextPhase, nextRatio,
                                                 self->m_pParams->m_dCoulombDecay, i0, nCount);
        } else {
            self->m_disks[1 - nIn].PrepareRange(nextPhase, nextRatio, i0, nCount);
        }
    }
    if (self->m_bHarmonics)
        self->HarmonicWorkOfTask(nTask, nStage);
}

void CFastStepper::HarmonicWorkOfTask(int32_t nTask, Stage nRound) {
    const int32_t nParticles = m_nParticles;
    const int32_t nHarmonics = m_nHarmonics;
    const int32_t iEnd = std::min(m_pnTaskFirst[size_t(nTask) + 1], nParticles);
    const int32_t iBegin = m_pnTaskFirst[size_t(nTask)];
    const auto table = [&](double* terms, int32_t i) { return terms + size_t(i) * size_t(nHarmonics); };
    switch (nRound) {
        case STAGE_1:
            // The terms by angle addition from the state the step started from.
            for (int32_t i = iBegin; i < iEnd; ++i) {
                double* cosines = table(m_pdCos.get(), i);
                double* sines = table(m_pdSin.get(), i);
                ComputeHarmonicTermRange(m_pdY0[size_t(i)], 1, 1, cosines, sines);
                const double c1 = cosines[0];
                const double s1 = sines[0];
                for (int32_t n = 1; n < nHarmonics; ++n) {
                    cosines[n] = cosines[n - 1] * c1 - sines[n - 1] * s1;
                    sines[n] = sines[n - 1] * c1 + cosines[n - 1] * s1;
                }
            }
            break;
        case STAGE_2:
            for (int32_t k = m_pnSumBegin[size_t(nTask)]; k < m_pnSumBegin[size_t(nTask) + 1]; ++k)
                SumFastHarmonic(k);
            break;
        case STAGE_3:
            // The direct terms of the harmonics whose floats were not certain.
            for (int32_t i = iBegin; i < iEnd; ++i) {
                for (int32_t n = 1; n <= nHarmonics; ++n) {
                    if (m_pbDirect[size_t(n - 1)]) {
                        ComputeHarmonicTermRange(m_pdY0[size_t(i)], n, n, table(m_pdCos.get(), i),
                                                 table(m_pdSin.get(), i));
                    }
                }
            }
            break;
        case STAGE_4:
            for (int32_t k = m_pnSumBegin[size_t(nTask)]; k < m_pnSumBegin[size_t(nTask) + 1];
                 ++k) {
                if (!m_pbDirect[size_t(k)])
                    continue;
                m_pdAmplitudes[k] =
                    SumHarmonicTerm(m_pdCos.get(), m_pdSin.get(), nParticles, nHarmonics, k + 1);
                if (k == 0) {
                    *m_pdOutputFactor =
                        ComputeOutputFactor(m_pdY0.get(), nParticles, m_pdAmplitudes[0]);
                }
            }
            break;
        case STAGE_DERIVATIVE:
            break;
    }
}

void CFastStepper::SumFastHarmonic(int32_t k) {
    const int32_t nParticles = m_nParticles;
    const int32_t nHarmonics = m_nHarmonics;
    const int32_t n = k + 1;
    const double amplitude =
        SumHarmonicTerm(m_pdCos.get(), m_pdSin.get(), nParticles, nHarmonics, n);
    // How far each sum, and then the amplitude, can lie from the direct ones.
    double sumAbsPhase = 0.0;
    for (int32_t j = 0; j < nParticles; ++j)
        sumAbsPhase += std::fabs(m_pdY0[size_t(j)]);
    const double sumBound =
        double(nParticles) * (n * TERM_STEP_BOUND + TERM_LIBRARY_BOUND) +
        n * TERM_ARGUMENT_BOUND * sumAbsPhase +
        SUM_ROUNDING_BOUND * double(nParticles) * double(nParticles + 1);
    // The amplitude is 2·√(S² + C²)/N of the sums of sines and cosines; each
    // within sumBound moves the root by at most √2·sumBound (≤ 2·sumBound), so
    // the amplitude by 4·sumBound/N.
    const double amplitudeBound =
        4.0 * sumBound / nParticles + AMPLITUDE_ROUNDING_BOUND * std::fabs(amplitude);
    m_pdAmplitudes[k] = amplitude;
    bool bDirect = !FloatCertain(amplitude, amplitudeBound);
    if (k == 0 && !bDirect) {
        // The output factor rises or falls with the first amplitude alone, so
        // the direct one lies between the factors at the ends of its bound.
        const double* y0 = m_pdY0.get();
        const double factor = ComputeOutputFactor(y0, nParticles, amplitude);
        const double low = ComputeOutputFactor(y0, nParticles, amplitude - amplitudeBound);
        const double high = ComputeOutputFactor(y0, nParticles, amplitude + amplitudeBound);
        const auto f = static_cast<float>(factor);
        bDirect = !(std::isfinite(factor) && static_cast<float>(low) == f &&
                    static_cast<float>(high) == f);
        *m_pdOutputFactor = factor;
    }
    m_pbDirect[size_t(k)] = bDirect;
}

void CFastStepper::RunStage(Stage nStage, double h) {
    m_nStage = nStage;
    m_dH = h;
    const bool bImages =
        m_nSpaceCharge == SPACE_CHARGE_TRAIN || m_nSpaceCharge == SPACE_CHARGE_DISKS;
    if (bImages && !m_bInputPrepared)
        PrepareInput();
    // A stage writes the next input in full; the derivatives write none.
    m_bPrepareNext = bImages && nStage != STAGE_DERIVATIVE;
    if (m_bPrepareNext) {
        if (m_nSpaceCharge == SPACE_CHARGE_TRAIN)
            m_images[1 - m_nInput].BeginPrepare(m_nParticles);
        else
            m_disks[1 - m_nInput].BeginPrepare(m_nParticles);
    }
    RunStageTasks();
    if (nStage != STAGE_DERIVATIVE) {
        m_nInput = 1 - m_nInput;
        m_bInputPrepared = m_bPrepareNext;
    }
}

void CFastStepper::PrepareInput() {
    if (m_nSpaceCharge == SPACE_CHARGE_TRAIN) {
        m_images[m_nInput].Prepare(m_pdPhase[m_nInput].get(), m_pdRatio[m_nInput].get(),
                                   m_nParticles, m_pParams->m_dCoulombDecay);
    } else if (m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        m_disks[m_nInput].Prepare(m_pdPhase[m_nInput].get(), m_pdRatio[m_nInput].get(),
                                  m_nParticles);
    }
    m_bInputPrepared = true;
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
    m_bHarmonics = amplitudes != nullptr && m_nHarmonics > 0;
    DriveRK4(interval.m_dZ1, interval.m_dZ2, interval.m_dHMax, [this](double h) {
        RunStage(STAGE_1, h);
        RunStage(STAGE_2, h);
        if (m_bHarmonics) {
            m_bHarmonics = std::any_of(m_pbDirect.get(), m_pbDirect.get() + m_nHarmonics,
                                       [](bool b) { return b; });
        }
        RunStage(STAGE_3, h);
        RunStage(STAGE_4, h);
        m_bHarmonics = false;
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
    // Every interval ends with a stage 4 (DriveRK4 takes at least one step),
    // whose tasks store the row of the state it leaves.
    m_bRowStored = pInterval != nullptr && m_pfRowPhase != nullptr;
    if (pInterval != nullptr)
        Integrate(*pInterval, y, amplitudes, outputFactor);
    else
        ComputeHarmonics(y, amplitudes, outputFactor);
    m_pfRowPhase = m_pfRowVelocity = nullptr;
}

void CFastStepper::SetNextRowStore(float* pfPhase, float* pfVelocity) {
    m_pfRowPhase = pfVelocity != nullptr ? pfPhase : nullptr;
    m_pfRowVelocity = pfPhase != nullptr ? pfVelocity : nullptr;
}
