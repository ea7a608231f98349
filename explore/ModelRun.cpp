#include "ModelRun.h"

#include <mutex>

#include "model/FastCalculation.h"

namespace {

struct CQuietFrontEnd : IProgressSink, IResultsReceiver {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
    void SetResultsView(const CResultsView&) override {}
    void RequestRepaint() override {}
};

// TODO: the model still takes its thread count from process-wide options;
// runs of one sweep share one count, set here.  Goes with the explicit options.
std::mutex g_optionsMutex;

}  // namespace

ModelRunOutcome RunModel(const CCalcParams& params, CCalcResults& results, int32_t nThreads,
                         const std::atomic<bool>* pbCancel, int32_t /*nSpaceCharge*/) {
    if (pbCancel != nullptr && pbCancel->load(std::memory_order_relaxed))
        return MODEL_RUN_CANCELLED;
    {
        std::lock_guard<std::mutex> lock(g_optionsMutex);
        CCalcOptions options = GetCalcOptions();
        if (options.m_nThreads != nThreads) {
            options.m_nThreads = nThreads;
            SetCalcOptions(options);
        }
    }
    CQuietFrontEnd frontEnd;
    RunCalculation(params, results, frontEnd, GRAPH_PHASE, frontEnd);
    return results.m_bOutOfMemory ? MODEL_RUN_OUT_OF_MEMORY : MODEL_RUN_COMPLETE;
}
