// The pair sums of the browser edition, on each kernel the WebAssembly build
// has (the ones written for WebAssembly SIMD and Highway's portable target),
// in the measure of build/bench/worst_bench --benchmark_filter=OneThread:
// one thread, the worst case (500 particles, 10 resonators) at 200 points per
// tube, the run's time over its pair terms, with the one-period sums and with
// the neighbouring periods (the disks' field is that kernel once per term of
// its series).  Also the kernels alone on one state of 500 particles.  Best
// of the repetitions, in processor time (node) or wall time (a browser).
//
//   cmake --build --preset web --target web_kernel_bench
//   node --no-experimental-fetch build-web/bench/web_kernel_bench.js [REPEATS]
//   web/bench/kernel_bench_chromium.py build-web/bench [REPEATS]     (in Chromium)

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/Calculation.h"
#include "model/PairKernel.h"
#include "model/PeriodicKernel.h"

// The process's processor time in node (seconds): on a machine shared with
// other work the wall time of one thread counts the others' turns too.  The
// wall time in a browser.
EM_JS(double, ProcessCpuSeconds, (), {
    if (typeof process == 'object' && process.cpuUsage) {
        const u = process.cpuUsage();
        return (u.user + u.system) / 1e6;
    }
    return performance.now() / 1e3;
});

namespace {

CCalcInput WorstCase(SpaceChargeModel nModel) {
    CCalcInput input;
    SetDefaultParams(input.m_params);
    input.m_params.m_nParticles = 500;
    input.m_params.m_nResonators = 10;
    input.m_params.m_nHarmonics = 20;
    input.m_params.m_nPoints = 200;
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k)
        input.m_params.m_adModulation[k] = 0.02;
    input.m_settings.m_nSpaceCharge = nModel;
    return input;
}

double PairTerms(const CCalcParams& params) {
    return double(params.m_nResonators - 1) * (params.m_nPoints - 1) * 4 * params.m_nParticles *
           (params.m_nParticles - 1);
}

template <class Work>
double Seconds(Work&& work) {
    const double t0 = ProcessCpuSeconds();
    work();
    return ProcessCpuSeconds() - t0;
}

double RunSeconds(const CCalcInput& input) {
    CCalcOptions options;
    options.m_nThreads = 1;
    CCalcResults results;
    CSilentProgress progress;
    return Seconds([&] { RunCalculation(input, results, progress, options); });
}

// A bunched beam of 500 particles: phases over a period with a wave on them,
// velocities of a few per cent.
struct CState {
    std::vector<double> phase, ratio;
};

CState BunchedState(int32_t nParticles) {
    CState s;
    const int32_t nPadded = PaddedParticleCount(nParticles);
    s.phase.assign(size_t(nPadded), 0.0);
    s.ratio.assign(size_t(nPadded), 1.0);
    for (int32_t k = 0; k < nParticles; ++k) {
        const double u = 6.283185307179586 * (k + 0.5) / nParticles;
        s.phase[k] = u - 0.6 * std::sin(u);
        s.ratio[k] = 1.0 + 0.03 * std::cos(u);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // At least two: a browser runs the first calls on its baseline compiler.
    const int nRepeats = argc > 1 ? std::max(2, std::atoi(argv[1])) : 3;
    const int32_t nParticles = 500;
    const CState state = BunchedState(nParticles);
    const int32_t nPadded = PaddedParticleCount(nParticles);
    std::vector<double> sums(static_cast<size_t>(nPadded));
    CPeriodicImages images;
    if (!images.Allocate(nParticles))
        return 1;
    const double kernelTerms = double(nParticles) * (nParticles - 1) * 100;
    for (const std::string& target : PairKernelTargets()) {
        if (target == "SCALAR")
            continue;
        UsePairKernelTarget(target);
        double period = 1e300, train = 1e300, runPeriod = 1e300, runTrain = 1e300;
        for (int r = 0; r < nRepeats; ++r) {
            period = std::min(period, Seconds([&] {
                                  for (int k = 0; k < 100; ++k)
                                      ComputePairSums(state.phase.data(), state.ratio.data(),
                                                      nParticles, 3.0, 0, nPadded, sums.data());
                              }));
            train = std::min(train, Seconds([&] {
                                 for (int k = 0; k < 100; ++k) {
                                     images.Prepare(state.phase.data(), state.ratio.data(),
                                                    nParticles, 3.0);
                                     ComputePeriodicPairSums(images, 0, nPadded, sums.data());
                                 }
                             }));
            runPeriod = std::min(runPeriod, RunSeconds(WorstCase(SPACE_CHARGE_PERIOD)));
            runTrain = std::min(runTrain, RunSeconds(WorstCase(SPACE_CHARGE_TRAIN)));
        }
        const double terms = PairTerms(WorstCase(SPACE_CHARGE_PERIOD).m_params);
        std::printf(
            "%-13s kernel alone: period %.3f ns/term, train %.3f ns/term;  "
            "worst case at 200 points, one thread: period %.3f s (%.3f ns/term), "
            "train %.3f s (%.3f ns/term)\n",
            PairKernelTarget(), 1e9 * period / kernelTerms, 1e9 * train / kernelTerms, runPeriod,
            1e9 * runPeriod / terms, runTrain, 1e9 * runTrain / terms);
    }
    UsePairKernelTarget("");
    return 0;
}
