#include "ModelRun.h"

RunOutcome RunModel(const CCalcInput& input, CCalcResults& results, int32_t nThreads,
                    const std::atomic<bool>* pbCancel) {
    CCalcOptions options;
    options.m_nThreads = nThreads;
    options.m_pbCancel = pbCancel;
    CSilentProgress progress;
    return RunCalculation(input, results, progress, options);
}
