#include "ModelRun.h"

namespace {

struct CQuietProgress : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

}  // namespace

RunOutcome RunModel(const CCalcInput& input, CCalcResults& results, int32_t nThreads,
                    const std::atomic<bool>* pbCancel) {
    CCalcOptions options;
    options.m_nThreads = nThreads;
    options.m_pbCancel = pbCancel;
    CQuietProgress progress;
    return RunCalculation(input, results, progress, options);
}
