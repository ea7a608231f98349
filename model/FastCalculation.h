#pragma once
// The fast path of a calculation run: the pair sums of the space-charge field
// vectorised (PairKernel.h) and spread over a pool of threads, the sines and
// cosines of the harmonics spread over the same threads, every work array
// allocated once per run.  It computes what the literal ComputeDerivatives,
// IntegrateRK4 and ComputeHarmonics compute, with the same order of operations
// wherever the result is stored; only the exponential differs from std::exp,
// in rare last bits.

#include <cstdint>
#include <memory>

#include "CalcOptions.h"
#include "CalcParams.h"

class CWorkerPool;

class CFastCalculation {
public:
    CFastCalculation();
    ~CFastCalculation();
    CFastCalculation(const CFastCalculation&) = delete;
    CFastCalculation& operator=(const CFastCalculation&) = delete;

    // Allocates the work arrays for the parameter set and starts up to
    // nThreads threads (fewer when the set has fewer blocks of particles).
    // Returns false, holding nothing, when memory is short.
    [[nodiscard]] bool Init(const CCalcParams& params, int32_t nThreads);

    // The threads running, the caller's included.
    int32_t ThreadCount() const;

    // As ComputeHarmonics for the set's N and H.
    void ComputeHarmonics(const double* state, double* amplitudes, double* outputFactor);
    // As ComputeDerivatives.
    void ComputeDerivatives(const double* y, double* derivative);
    // As IntegrateRK4 with n = 2N; it cannot fail.
    void IntegrateRK4(double z1, double z2, double hMax, double* y);

private:
    static void PairSumTask(void* context, int32_t nTask);
    static void HarmonicTask(void* context, int32_t nTask);
    void RunTasks(int32_t nTasks, void (*task)(void*, int32_t));

    const CCalcParams* m_pParams = nullptr;
    int32_t m_nParticles = 0;
    int32_t m_nHarmonics = 0;
    int32_t m_nPairTask = 4;  // particles per task of the pair sums
    double m_dPlasmaSquared = 0.0;
    // Pair sums: padded phases and 1 + v of the state being differentiated.
    std::unique_ptr<double[]> m_pdPhase;
    std::unique_ptr<double[]> m_pdRatio;
    std::unique_ptr<double[]> m_pdSum;
    // Runge–Kutta work vectors.
    std::unique_ptr<double[]> m_pdK;
    std::unique_ptr<double[]> m_pdY0;
    std::unique_ptr<double[]> m_pdAcc;
    // cos(n·φ_j), sin(n·φ_j) at [j × H + n − 1].
    std::unique_ptr<double[]> m_pdCos;
    std::unique_ptr<double[]> m_pdSin;
    const double* m_pdHarmonicPhase = nullptr;
    std::unique_ptr<CWorkerPool> m_pool;
};
