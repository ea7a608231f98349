// Speed of the whole calculation run: the defaults, and a large set (500
// particles, 10 resonators, 200 points per tube) dominated by the space-charge
// sums of the integrator.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "model/Calculation.h"

namespace {

void RunOnce(benchmark::State& state, const CCalcParams& params) {
    CCalcResults results;
    CBenchFrontEnd frontEnd;
    for (auto _ : state) {
        RunCalculation(params, results, frontEnd);
        benchmark::DoNotOptimize(results.m_pfOutputFactor[results.m_nRows - 1]);
    }
    const int64_t nSteps = int64_t{params.m_nResonators - 1} * (params.m_nPoints - 1);
    state.counters["rk4_steps"] = double(nSteps);
    state.counters["pair_terms/s"] =
        benchmark::Counter(double(nSteps) * 4 * params.m_nParticles * (params.m_nParticles - 1),
                           benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RunCalculation_Defaults(benchmark::State& state) {
    CCalcParams params;
    SetDefaultParams(params);
    RunOnce(state, params);
}
BENCHMARK(BM_RunCalculation_Defaults)->Unit(benchmark::kMillisecond);

void BM_RunCalculation_500Particles10Resonators200Points(benchmark::State& state) {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nPoints = 200;
    RunOnce(state, params);
}
BENCHMARK(BM_RunCalculation_500Particles10Resonators200Points)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
