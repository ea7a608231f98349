// The cost of the relativistic beam and of the disk field, each side by side
// with the classic model in one run (best of the repetitions):
//
//   build/bench/physics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Relativistic/Classic: the worst case (500 particles, 10 resonators, 20
// harmonics, AM 0.1 on tubes 2–9) with 200 points per tube instead of 2000:
// the cost per step is the same, the run ten times shorter.  The relativistic
// beam adds one square root and three products per particle and stage.
//
// DiskTerms/Train: one evaluation of the pair sums of 500 particles with the
// disk field of K terms against the train model's one exponential kernel
// (counter ns_per_term: per term and pair); the disk field costs K times the
// train model's sums plus the weighting.
//
// Measured on the shared 15-core AVX-512 machine (busy, best of 6 interleaved
// repetitions): Classic 2455 ms, Relativistic 2523 ms (1.03×); one evaluation
// on one thread: Train 173 µs (0.69 ns a pair), disks of 10 terms 1.67 ms and
// of 11 terms 2.10 ms, 0.67 … 0.76 ns a term and pair: each term costs what
// the train model's one kernel costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "model/Calculation.h"
#include "model/DiskKernel.h"
#include "model/FastStepper.h"

namespace {

CCalcInput WorstCase(bool bRelativistic) {
    CCalcInput input = LargestSet(200);
    input.m_settings.m_bRelativistic = bRelativistic;
    input.m_settings.m_dGamma0 = 1.5;
    return input;
}

void RunWorst(benchmark::State& state, bool bRelativistic) {
    const CCalcInput input = WorstCase(bRelativistic);
    CSilentProgress quiet;
    for (auto _ : state) {
        CCalcResults results;
        benchmark::DoNotOptimize(RunCalculation(input, results, quiet));
    }
}
void BM_Classic(benchmark::State& state) { RunWorst(state, false); }
void BM_Relativistic(benchmark::State& state) { RunWorst(state, true); }
double Smallest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}
BENCHMARK(BM_Classic)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Smallest);
BENCHMARK(BM_Relativistic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Smallest);

// One evaluation of the derivatives of 500 particles at a bunched state.
void Evaluate(benchmark::State& state, const CModelSettings& settings, int32_t nTerms) {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = 500;
    CCalcOptions options;
    options.m_nThreads = 1;
    CFastStepper stepper;
    if (!stepper.Init(params, options, settings)) {
        state.SkipWithError("out of memory");
        return;
    }
    std::vector<double> y(1000), derivative(1000);
    for (int k = 0; k < 500; ++k) {
        y[k] = 6.283185307179586 * k / 500 + 0.3 * std::sin(6.283185307179586 * k / 500);
        y[500 + k] = 0.1 * std::cos(6.283185307179586 * k / 500);
    }
    for (auto _ : state) {
        stepper.ComputeDerivatives(y.data(), derivative.data());
        benchmark::DoNotOptimize(derivative.data());
    }
    state.counters["ns_per_term"] = benchmark::Counter(
        double(state.iterations()) * 500.0 * 499.0 * nTerms,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Train(benchmark::State& state) {
    CModelSettings settings;
    settings.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
    Evaluate(state, settings, 1);
}
BENCHMARK(BM_Train)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DiskTerms(benchmark::State& state) {
    CModelSettings settings;
    settings.m_nSpaceCharge = SPACE_CHARGE_DISKS;
    settings.m_dDiskTunnel = double(state.range(0)) / 10.0;
    settings.m_dDiskFill = 0.6;
    const int32_t nTerms = MakeDiskTerms(settings.m_dDiskTunnel, settings.m_dDiskFill).m_nTerms;
    state.SetLabel(std::to_string(nTerms) + " terms");
    Evaluate(state, settings, nTerms);
}
BENCHMARK(BM_DiskTerms)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
