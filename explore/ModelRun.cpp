#include "ModelRun.h"

namespace {

struct CQuietProgress : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

}  // namespace

RunOutcome RunModel(const CCalcParams& params, CCalcResults& results, int32_t nThreads,
                    const std::atomic<bool>* pbCancel, SpaceChargeModel nSpaceCharge) {
    CCalcOptions options;
    options.m_nThreads = nThreads;
    options.m_pbCancel = pbCancel;
    options.m_nSpaceCharge = nSpaceCharge;
    CQuietProgress progress;
    return RunCalculation(params, results, progress, options);
}
