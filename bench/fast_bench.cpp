// The fast path against the literal one-thread algorithm: whole runs of 500
// particles, 10 resonators and 200 points per tube, one right-hand side of the
// equations of motion for 500 particles, and the exponential alone.  On a
// machine shared with other work take the best of the repetitions.
//
//   build/bench/fast_bench --benchmark_filter=Run     (the figures of the note)
//
// Threads: "AllThreads" uses every core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "model/Calculation.h"
#include "model/FastStepper.h"
#include "model/LiteralStepper.h"
#include "model/PairKernel.h"
#include "model/ThreadChoice.h"
#include "model/PeriodicKernel.h"

namespace {

// The defaults with 500 particles, 10 resonators and 200 points, the later
// resonators at AM 0.1: with 0.4 everywhere the fifth stops particles and
// the run skips the integration after it (all not-a-number).
CCalcParams LargeSet() {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nPoints = 200;
    for (int k = 1; k < MAX_DRIFT_TUBES; ++k)
        params.m_adModulation[k] = 0.1;
    return params;
}

CCalcOptions Options(bool bLiteral, int32_t nThreads) {
    CCalcOptions options;
    options.m_bLiteral = bLiteral;
    options.m_nThreads = nThreads;
    return options;
}

int64_t PairTermsPerRun(const CCalcParams& params) {
    const int64_t nSteps = int64_t{params.m_nResonators - 1} * (params.m_nPoints - 1);
    return nSteps * 4 * params.m_nParticles * (params.m_nParticles - 1);
}

// nThreads 0: every core.
void RunLarge(benchmark::State& state, bool bLiteral, int32_t nThreads) {
    const CCalcOptions options = Options(bLiteral, nThreads);
    const CCalcParams params = LargeSet();
    CCalcResults results;
    CBenchFrontEnd frontEnd;
    for (auto _ : state) {
        RunCalculation(params, results, frontEnd, options);
        benchmark::DoNotOptimize(results.m_pfOutputFactor[results.m_nRows - 1]);
    }
    state.counters["threads"] = bLiteral ? 1 : ChooseRunThreads(params.m_nParticles, options).nThreads;
    state.counters["ns/pair_term"] = benchmark::Counter(
        double(PairTermsPerRun(params)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_Run500x10x200_Literal(benchmark::State& state) {
    RunLarge(state, true, 1);
}
void BM_Run500x10x200_Fast1Thread(benchmark::State& state) {
    RunLarge(state, false, 1);
}
void BM_Run500x10x200_FastAllThreads(benchmark::State& state) {
    RunLarge(state, false, 0);
}
BENCHMARK(BM_Run500x10x200_Literal)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_Run500x10x200_Fast1Thread)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Run500x10x200_FastAllThreads)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5);

// The largest run: 500 particles, 10 resonators, 2000 points, 20 harmonics,
// the later resonators at AM 0.1.  The one-period model and the one with the
// images of the neighbouring periods taken in turn, the best time of each, so
// that their ratio holds on a loaded machine.  The argument: threads, 0 = every core.
//
//   build/bench/fast_bench --benchmark_filter=PeriodicToPeriod
void BM_Run500x10x2000x20_PeriodicToPeriod(benchmark::State& state) {
    CCalcParams params = LargeSet();
    params.m_nPoints = 2000;
    params.m_nHarmonics = 20;
    const CCalcOptions period = Options(false, int32_t(state.range(0)));
    CCalcInput train{params, {}};
    train.m_settings.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
    CCalcResults results;
    CBenchFrontEnd frontEnd;
    using Clock = std::chrono::steady_clock;
    double bestPeriod = 1e300;
    double bestTrain = 1e300;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        RunCalculation(params, results, frontEnd, period);
        const auto t1 = Clock::now();
        RunCalculation(train, results, frontEnd, period);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(results.m_pfOutputFactor[results.m_nRows - 1]);
        bestPeriod = std::min(bestPeriod, std::chrono::duration<double>(t1 - t0).count());
        bestTrain = std::min(bestTrain, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["threads"] = ChooseRunThreads(params.m_nParticles, period).nThreads;
    state.counters["period_s"] = bestPeriod;
    state.counters["periodic_s"] = bestTrain;
    state.counters["ratio"] = bestTrain / bestPeriod;
    state.SetLabel(PairKernelTarget());
}
BENCHMARK(BM_Run500x10x2000x20_PeriodicToPeriod)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Run500x10x2000x20_PeriodicToPeriod)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

std::vector<double> BunchedState(int32_t nParticles) {
    std::vector<double> y(2 * size_t(nParticles));
    for (int32_t k = 0; k < nParticles; ++k) {
        y[k] = 6.283185307179586 * k / nParticles + 0.1 * std::sin(k);
        y[nParticles + k] = 0.05 * std::cos(3.0 * k);
    }
    return y;
}

// One right-hand side, 500 × 499 pair terms.
void BM_Derivatives500_Literal(benchmark::State& state) {
    const CCalcParams params = LargeSet();
    const std::vector<double> y = BunchedState(params.m_nParticles);
    std::vector<double> k(y.size());
    for (auto _ : state) {
        ComputeDerivatives(params, y.data(), k.data());
        benchmark::DoNotOptimize(k.data());
    }
    state.counters["ns/pair_term"] = benchmark::Counter(
        500.0 * 499.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Derivatives500_Literal)->Unit(benchmark::kMicrosecond);

void BM_Derivatives500_Fast(benchmark::State& state) {
    const CCalcParams params = LargeSet();
    const std::vector<double> y = BunchedState(params.m_nParticles);
    std::vector<double> k(y.size());
    CFastStepper fast;
    if (!fast.Init(params, Options(false, int32_t(state.range(0))))) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        fast.ComputeDerivatives(y.data(), k.data());
        benchmark::DoNotOptimize(k.data());
    }
    state.counters["threads"] = fast.ThreadCount();
    state.counters["ns/pair_term"] = benchmark::Counter(
        500.0 * 499.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Derivatives500_Fast)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMicrosecond);

// Literal and fast right-hand sides taken in turn, the best time of each: a
// ratio that holds up when other work loads the machine.  nThreads 0: every core.
void BM_Derivatives500_RatioToLiteral(benchmark::State& state) {
    const CCalcParams params = LargeSet();
    const std::vector<double> y = BunchedState(params.m_nParticles);
    std::vector<double> k(y.size());
    CFastStepper fast;
    const auto nThreads = int32_t(state.range(0));
    if (!fast.Init(params, Options(false, nThreads))) {
        state.SkipWithError("out of memory");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double bestLiteral = 1e300;
    double bestFast = 1e300;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ComputeDerivatives(params, y.data(), k.data());
        const auto t1 = Clock::now();
        for (int repeat = 0; repeat < 4; ++repeat) {
            const auto f0 = Clock::now();
            fast.ComputeDerivatives(y.data(), k.data());
            bestFast = std::min(bestFast, std::chrono::duration<double>(Clock::now() - f0).count());
        }
        bestLiteral = std::min(bestLiteral, std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(k.data());
    }
    state.counters["threads"] = fast.ThreadCount();
    state.counters["literal_us"] = bestLiteral * 1e6;
    state.counters["fast_us"] = bestFast * 1e6;
    state.counters["speedup"] = bestLiteral / bestFast;
}
BENCHMARK(BM_Derivatives500_RatioToLiteral)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// The pair sums of one right-hand side for 500 particles on one thread: the
// one-period kernel and the periodic one (its preparation included), taken in
// turn, the best time of each.  The argument: the instruction set, 0 the best.
void BM_PairSums500_PeriodicToPeriod(benchmark::State& state) {
    const std::vector<std::string> targets = PairKernelTargets();
    if (size_t(state.range(0)) >= targets.size()) {
        state.SkipWithError("no such instruction set here");
        return;
    }
    UsePairKernelTarget(targets[size_t(state.range(0))]);
    const CCalcParams params = LargeSet();
    const int32_t nParticles = params.m_nParticles;
    const std::vector<double> y = BunchedState(nParticles);
    const int32_t nPadded = PaddedParticleCount(nParticles);
    std::vector<double> phase(size_t(nPadded), 0.0), ratio(size_t(nPadded), 1.0);
    for (int32_t k = 0; k < nParticles; ++k) {
        phase[k] = y[k];
        ratio[k] = 1.0 + y[nParticles + k];
    }
    std::vector<double> sums(static_cast<size_t>(nPadded));
    CPeriodicImages images;
    if (!images.Allocate(nParticles)) {
        state.SkipWithError("out of memory");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double bestPeriod = 1e300;
    double bestPeriodic = 1e300;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ComputePairSums(phase.data(), ratio.data(), nParticles, params.m_dCoulombDecay, 0, nPadded,
                        sums.data());
        const auto t1 = Clock::now();
        images.Prepare(phase.data(), ratio.data(), nParticles, params.m_dCoulombDecay);
        ComputePeriodicPairSums(images, 0, nPadded, sums.data());
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(sums.data());
        bestPeriod = std::min(bestPeriod, std::chrono::duration<double>(t1 - t0).count());
        bestPeriodic = std::min(bestPeriodic, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["period_us"] = bestPeriod * 1e6;
    state.counters["periodic_us"] = bestPeriodic * 1e6;
    state.counters["ratio"] = bestPeriodic / bestPeriod;
    state.SetLabel(PairKernelTarget());
    UsePairKernelTarget("");
}
BENCHMARK(BM_PairSums500_PeriodicToPeriod)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

std::vector<double> ExpArguments() {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> uniform(-20.0, 0.0);
    std::vector<double> x(4096);
    for (double& value : x)
        value = uniform(rng);
    return x;
}

void BM_Exp_Std(benchmark::State& state) {
    const std::vector<double> x = ExpArguments();
    std::vector<double> y(x.size());
    for (auto _ : state) {
        for (size_t e = 0; e < x.size(); ++e)
            y[e] = std::exp(x[e]);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(x.size()));
}
BENCHMARK(BM_Exp_Std);

void BM_Exp_Vector(benchmark::State& state) {
    const std::vector<double> x = ExpArguments();
    std::vector<double> y(x.size());
    for (auto _ : state) {
        ComputeExpArray(x.data(), y.data(), x.size());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(x.size()));
    state.SetLabel(PairKernelTarget());
}
BENCHMARK(BM_Exp_Vector);

}  // namespace

BENCHMARK_MAIN();
