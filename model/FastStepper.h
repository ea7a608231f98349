#pragma once
// The fast stepper of a run: the pair sums of the space-charge field
// vectorised (PairKernel.h) and spread over a pool of threads, the sines and
// cosines of the harmonics spread over the same threads, every work array
// allocated once per run.  It computes what the literal stepper
// (LiteralStepper.h) computes, with the same order of operations wherever the
// result is stored; only the exponential differs from std::exp, in rare last
// bits.

#include <cstdint>
#include <memory>

#include "CalcOptions.h"
#include "CalcParams.h"
#include "PeriodicKernel.h"
#include "Stepper.h"

class CWorkerPool;

class CFastStepper final : public IStepper {
public:
    CFastStepper();
    ~CFastStepper();
    CFastStepper(const CFastStepper&) = delete;
    CFastStepper& operator=(const CFastStepper&) = delete;

    // Allocates the work arrays for the parameter set and starts up to
    // CalculationThreads(options) threads (fewer when the set has fewer
    // blocks of particles).  Returns false, holding nothing, when memory is
    // short.  The set must outlive the stepper.
    [[nodiscard]] bool Init(const CCalcParams& params, const CCalcOptions& options);

    // The threads running, the caller's included.
    int32_t ThreadCount() const;

    void SampleAndStep(double* y, double* amplitudes, double* outputFactor,
                       const CStepInterval* pInterval) override;

    // The parts of SampleAndStep, for tests and benchmarks: as the literal
    // ComputeHarmonics for the set's N and H, as ComputeDerivatives, and as
    // IntegrateRK4 with n = 2N (it cannot fail).
    void ComputeHarmonics(const double* state, double* amplitudes, double* outputFactor);
    void ComputeDerivatives(const double* y, double* derivative);
    void IntegrateRK4(double z1, double z2, double hMax, double* y);

private:
    static void PairSumTask(void* context, int32_t nTask);
    static void PeriodicSumTask(void* context, int32_t nTask);
    static void HarmonicTask(void* context, int32_t nTask);
    void RunTasks(int32_t nTasks, void (*task)(void*, int32_t));

    const CCalcParams* m_pParams = nullptr;
    // Which pair sums ComputeDerivatives forms (PairKernel.h for the period).
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    int32_t m_nParticles = 0;
    int32_t m_nHarmonics = 0;
    int32_t m_nPairTask = 4;  // particles per task of the pair sums
    double m_dPlasmaSquared = 0.0;
    // Pair sums: padded phases and 1 + v of the state being differentiated.
    std::unique_ptr<double[]> m_pdPhase;
    std::unique_ptr<double[]> m_pdRatio;
    std::unique_ptr<double[]> m_pdSum;
    // SPACE_CHARGE_TRAIN: the particles as sources of the image series,
    // prepared once per evaluation before the tasks.
    CPeriodicImages m_images;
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
