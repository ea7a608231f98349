// The frequency response of the four-cavity example tube with cavities given
// by their impedance (examples/tubes/four_cavity_stagger.toml): one run of the
// tube, and a sweep of 200 drive frequencies over every core and over four
// threads.  Compare the lines of one invocation (the machine may be busy):
// the sweep's time over the run's is the cost of the response in runs.
//
//   build/bench/cavities_bench

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "explore/FrequencyResponse.h"
#include "files/TubeFile.h"

namespace {

CTube ExampleTube() {
    CTube tube;
    CTubeFileError error;
    if (!ReadTubeFile(KLYSTRON_TUBE_EXAMPLES "/four_cavity_stagger.toml", tube, &error))
        std::abort();
    return tube;
}

void BM_OneRun(benchmark::State& state) {
    const CTube tube = ExampleTube();
    CCalcResults results;
    CTubeReport report;
    CSilentProgress quiet;
    CCalcOptions options;
    options.m_nThreads = 1;
    for (auto _ : state) {
        (void)RunTube(tube, results, report, quiet, options);
        benchmark::DoNotOptimize(report.m_dGainDb);
    }
}
BENCHMARK(BM_OneRun)->Unit(benchmark::kMillisecond);

void BM_Sweep200(benchmark::State& state) {
    const CTube tube = ExampleTube();
    std::vector<CFrequencyPoint> points;
    for (auto _ : state) {
        if (!SweepFrequency(tube, 2.99e9, 3.01e9, 200, int32_t(state.range(0)), points))
            std::abort();
        benchmark::DoNotOptimize(points.data());
    }
}
// 0: every core; 4: the share of a busy shared machine.
BENCHMARK(BM_Sweep200)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
