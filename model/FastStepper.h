#pragma once
// The fast stepper of a run: the pair sums of the space-charge field
// vectorised (PairKernel.h) and spread over a pool of threads, every work
// array allocated once per run.  It computes what the literal stepper
// (LiteralStepper.h) computes, with the same order of operations wherever the
// result is stored; only the exponential differs from std::exp, in rare last
// bits.  The equations of motion and their units are the literal stepper's
// (LiteralStepper.cpp), the step the driver of RungeKutta.h.
//
// One Runge–Kutta step is four rounds of tasks, one per stage.  A task owns a
// block of particles: it forms their pair sums from the stage's input, their
// derivatives, and their part of the stage update, which it writes into the
// other of two copies of the stage input (the others still read this one).
// The harmonics of a row share the rounds of its first step.  Round 1 forms
// cos(n·φ) and sin(n·φ) of the task's particles from cos φ and sin φ by angle
// addition, much cheaper than the direct formula but a few units off in the
// last places; round 2 sums them (each harmonic over j in particle order) with
// a bound on how far the sum can lie from the direct formula's.  Where every
// double within that bound rounds to the same float, the stored float is the
// literal one; for the other harmonics (nearly none, but every one of an
// amplitude at the rounding noise) round 3 forms the direct terms and round 4
// their sums, so every stored float is the literal algorithm's.

#include <cstdint>
#include <memory>

#include "CalcOptions.h"
#include "CalcParams.h"
#include "DiskKernel.h"
#include "ModelSettings.h"
#include "PeriodicKernel.h"
#include "Stepper.h"

class CWorkerPool;

// Where thread b's block of a stage's particles begins (b = nThreads: where
// the last one ends): equal shares of the particles in whole granules of the
// pair kernel (PairSumsGranule), the last granule padded.
int32_t StageBlockBegin(int32_t nParticles, int32_t nGranule, int32_t nThreads, int32_t b);

class CFastStepper final : public IStepper {
public:
    CFastStepper();
    ~CFastStepper();
    CFastStepper(const CFastStepper&) = delete;
    CFastStepper& operator=(const CFastStepper&) = delete;

    // Allocates the work arrays for the parameter set and starts the threads
    // ChooseRunThreads gives (fewer when the set has fewer blocks of
    // particles).  Returns false, holding nothing, when memory is short.  The
    // set must outlive the stepper.
    [[nodiscard]] bool Init(const CCalcParams& params, const CCalcOptions& options);
    // The same with the model settings.
    [[nodiscard]] bool Init(const CCalcParams& params, const CCalcOptions& options,
                            const CModelSettings& settings);

    // The threads running, the caller's included.
    int32_t ThreadCount() const;

    void SampleAndStep(double* y, double* amplitudes, double* outputFactor,
                       const CStepInterval* pInterval) override;
    // The tasks of the last stage store the next row's floats of their particles.
    void SetNextRowStore(float* pfPhase, float* pfVelocity) override;
    bool NextRowStored() const override { return m_bRowStored; }

    // The parts of SampleAndStep, for tests and benchmarks: as the literal
    // ComputeHarmonics for the set's N and H, as ComputeDerivatives, and as
    // IntegrateRK4 with n = 2N (it cannot fail).
    void ComputeHarmonics(const double* state, double* amplitudes, double* outputFactor);
    void ComputeDerivatives(const double* y, double* derivative);
    void IntegrateRK4(double z1, double z2, double hMax, double* y);

private:
    // What the tasks of a round do besides their pair sums.
    enum Stage : int32_t {
        STAGE_DERIVATIVE = 0,  // the derivatives only, into m_pdDerivative
        STAGE_1 = 1,           // the Runge–Kutta stages
        STAGE_2 = 2,
        STAGE_3 = 3,
        STAGE_4 = 4,
    };
    static void StageTask(void* context, int32_t nTask);
    static void HarmonicTermTask(void* context, int32_t nTask);
    void RunTasks(int32_t nTasks, void (*task)(void*, int32_t));
    // The rounds of the stages and their task layout for the pool's threads.
    void RunStageTasks();
    void LayOutTasks(int32_t nThreads);
    // Loads the state y into the stage input m_nInput (nothing to do when it
    // holds y already: the last round's result, untouched since).
    void LoadState(const double* y);
    // The images of the input m_nInput for the models that have them.
    void PrepareInput();
    // One round: the stage's tasks over the input m_nInput, which then flips.
    void RunStage(Stage nStage, double h);
    // The steps of an interval; with amplitudes, the first one also samples
    // the harmonics and the output factor of the state it starts from.
    void Integrate(const CStepInterval& interval, double* y, double* amplitudes,
                   double* outputFactor);
    // The harmonic work of a task in a round of the row's first step (above).
    void HarmonicWorkOfTask(int32_t nTask, Stage nRound);
    // Round 2's sum of harmonic k (0-based) from the angle-addition terms,
    // and for k = 0 the output factor; marks it direct when uncertain.
    void SumFastHarmonic(int32_t k);

    const CCalcParams* m_pParams = nullptr;
    // Which pair sums the rounds form (PairKernel.h for the period).
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    // The images of the stage inputs (SPACE_CHARGE_TRAIN), one per copy of
    // the input: the tasks of a round prepare those of the next round's input
    // for their particles beside the pair sums, so that no thread prepares
    // all of them alone between rounds.
    CPeriodicImages m_images[2];
    // The disk field's terms and their sources, likewise one per input, with a
    // block of scratch per task (SPACE_CHARGE_DISKS only).
    CDiskImages m_disks[2];
    // The images of input m_nInput are those of its phases and ratios; the
    // tasks of this round prepare those of the other input.
    bool m_bInputPrepared = false;
    bool m_bPrepareNext = false;
    std::unique_ptr<double[]> m_pdDiskScratch;
    // The relativistic beam: γ0², or 0 for the classic model.
    double m_dGamma0Squared = 0.0;
    int32_t m_nParticles = 0;
    int32_t m_nHarmonics = 0;
    int32_t m_nPairTask = 4;  // particles per task of the pair sums, at most
    // The tasks of a round: each thread's block a run of equal numbers of
    // particles (to the kernel's granule), in tasks of m_nPairTask and one
    // shorter at its end; task t covers particles m_pnTaskFirst[t] …
    // m_pnTaskFirst[t + 1] − 1, thread b's block ends before task m_pnBlockEnd[b].
    int32_t m_nTasks = 1;
    int32_t m_nMaxTasks = 1;
    int32_t m_nGranule = 1;
    int32_t m_nLayoutThreads = 0;  // the thread count the layout is for
    std::unique_ptr<int32_t[]> m_pnTaskFirst;
    std::unique_ptr<int32_t[]> m_pnBlockEnd;
    double m_dPlasmaSquared = 0.0;
    // Two copies of the stage input: padded phases and 1 + v for the pair
    // sums, and v.  A round reads m_nInput and writes the other.
    std::unique_ptr<double[]> m_pdPhase[2];
    std::unique_ptr<double[]> m_pdRatio[2];
    std::unique_ptr<double[]> m_pdVelocity[2];
    int32_t m_nInput = 0;
    std::unique_ptr<double[]> m_pdSum;  // the pair sums, each task its own block
    // Runge–Kutta work vectors: the state at the start of the step (phases,
    // then v) and the accumulated result.
    std::unique_ptr<double[]> m_pdY0;
    std::unique_ptr<double[]> m_pdAcc;
    // cos(n·φ_j), sin(n·φ_j) at [j × H + n − 1].
    std::unique_ptr<double[]> m_pdCos;
    std::unique_ptr<double[]> m_pdSin;
    // Whether the rounds of this step do the row's harmonic work (above): the
    // terms of their particles, and the sums of the harmonics m_pnSumBegin[t]
    // … m_pnSumBegin[t + 1] − 1 (0-based; the first with the output factor).
    bool m_bHarmonics = false;
    std::unique_ptr<int32_t[]> m_pnSumBegin;
    // Per harmonic (0-based): the fast sum's float is not certain, the direct
    // terms and sum follow in rounds 3 and 4.
    std::unique_ptr<bool[]> m_pbDirect;
    // The round's stage and step, and where stage 4 and STAGE_DERIVATIVE write.
    Stage m_nStage = STAGE_1;
    double m_dH = 0.0;
    double* m_pdState = nullptr;
    double* m_pdDerivative = nullptr;
    double* m_pdAmplitudes = nullptr;
    double* m_pdOutputFactor = nullptr;
    const double* m_pdHarmonicPhase = nullptr;
    // The next row's floats (SetNextRowStore), written by the tasks of stage 4.
    float* m_pfRowPhase = nullptr;
    float* m_pfRowVelocity = nullptr;
    bool m_bRowStored = false;
    std::unique_ptr<CWorkerPool> m_pool;
};
