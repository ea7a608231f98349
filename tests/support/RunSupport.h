#pragma once
// Calculation runs for tests and benchmarks that need real results but no
// front end: a progress sink that ignores everything, and a run of the
// defaults with the views the graphs draw from.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "graphs/ResultsView.h"
#include "model/Calculation.h"

struct CNullFrontEnd : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

// The calculation of the defaults (48 particles, 3 harmonics, 30 points) with
// the given number of resonators, for pictures of real results.
struct CDefaultRun : CNullFrontEnd {
    CCalcParams params{};
    CCalcResults results;
    explicit CDefaultRun(int32_t nResonators = 2) {
        SetDefaultParams(params);
        params.m_nResonators = nResonators;
        RunCalculation(params, results, *this);
    }
    CResultsView View(GraphKind kind) const { return MakeResultsView(params, results, kind); }
};

// Whether two parameter sets hold the same bits in every field.
inline bool SameParamBits(const CCalcParams& a, const CCalcParams& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The largest set with AM 0.05 in every tube, so that no particle stops: a run
// of several seconds even on many cores, for tests that stop or cancel one.
inline CCalcParams LargestSetAtSmallModulation() {
    CCalcParams params;
    std::memset(&params, 0, sizeof params);
    SetDefaultParams(params);
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nHarmonics = 20;
    params.m_nPoints = 2000;
    for (double& am : params.m_adModulation) {
        am = 0.05;
    }
    return params;
}
