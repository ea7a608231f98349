// The worst case against the machine's floor, and the thread count a run
// chooses by itself, each measured side by side in one run (best of the
// repetitions, so that a shared machine's noise falls out of the ratios):
//
//   build/bench/worst_bench --benchmark_filter=VsFloor      all cores: the run against the floor
//   build/bench/worst_bench --benchmark_filter=OneThread    ns per pair term, each instruction set
//   build/bench/worst_bench --benchmark_filter=Busy         15 busy threads beside the run
//   build/bench/worst_bench --benchmark_filter=Small        48 particles: default against one thread
//
// The worst case: 500 particles × 10 resonators × 2000 points × 20 harmonics,
// AM 0.1 on tubes 2–9 so that no particle stops.  The floor (floor/PairFloor.cpp)
// does the same number of right-hand sides with only the division and a
// vector exponential per pair term.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/floor/PairFloor.h"
#include "model/Calculation.h"
#include "model/FastStepper.h"
#include "model/PairKernel.h"

namespace {

using Clock = std::chrono::steady_clock;

CCalcParams WorstCase(int32_t nPoints) {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nHarmonics = 20;
    params.m_nPoints = nPoints;
    for (int k = 1; k < MAX_DRIFT_TUBES; ++k)
        params.m_adModulation[k] = 0.1;
    return params;
}

CCalcParams SmallSet() {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = 48;
    params.m_nResonators = 10;
    params.m_nPoints = 2000;
    return params;
}

int64_t Evaluations(const CCalcParams& params) {
    return int64_t{params.m_nResonators - 1} * (params.m_nPoints - 1) * 4;
}

int64_t PairTerms(const CCalcParams& params) {
    return Evaluations(params) * params.m_nParticles * (params.m_nParticles - 1);
}

struct CTimes {
    double wall = 0.0;  // seconds
    double cpu = 0.0;   // seconds of every thread of the process
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

template <class Work>
CTimes Measure(Work&& work) {
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    work();
    CTimes times;
    times.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    times.cpu = ProcessCpuSeconds() - cpu0;
    return times;
}

// One run of the fast path; nThreads 0: the run chooses.
CTimes TimeRun(const CCalcParams& params, int32_t nThreads) {
    CCalcOptions options;
    options.m_nThreads = nThreads;
    CCalcResults results;
    CBenchFrontEnd frontEnd;
    const CTimes times =
        Measure([&] { RunCalculation(params, results, frontEnd, options); });
    benchmark::DoNotOptimize(results.m_pfOutputFactor[results.m_nRows - 1]);
    return times;
}

CTimes Best(const CTimes& a, const CTimes& b) {
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}
constexpr CTimes NONE{1e300, 1e300};

void BM_WorstCase_AllCores_VsFloor(benchmark::State& state) {
    const CCalcParams params = WorstCase(2000);
    const auto nRepeats = int32_t(state.range(0));
    CTimes run = NONE;
    CTimes floor = NONE;
    for (auto _ : state) {
        for (int32_t r = 0; r < nRepeats; ++r) {
            run = Best(run, TimeRun(params, 0));
            floor = Best(floor, Measure([&] {
                             benchmark::DoNotOptimize(RunPairFloor(
                                 params.m_nParticles, Evaluations(params),
                                 params.m_dCoulombDecay, 0));
                         }));
        }
    }
    state.counters["run_s"] = run.wall;
    state.counters["floor_s"] = floor.wall;
    state.counters["run/floor"] = run.wall / floor.wall;
    state.counters["run_ns/term"] = 1e9 * run.wall / double(PairTerms(params));
}
BENCHMARK(BM_WorstCase_AllCores_VsFloor)->Arg(5)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

// One thread on each instruction set (forced through the dispatcher), on a
// tenth of the worst case's points: the cost per pair term is the same.
void BM_OneThread_NsPerPairTerm(benchmark::State& state) {
    const CCalcParams params = WorstCase(200);
    const std::vector<std::string> targets = PairKernelTargets();
    std::vector<double> best(targets.size(), 1e300);
    for (auto _ : state) {
        for (int32_t r = 0; r < 2; ++r) {
            for (size_t t = 0; t < targets.size(); ++t) {
                if (targets[t] == "SCALAR" || targets[t] == "EMU128" || targets[t] == "SSSE3")
                    continue;
                UsePairKernelTarget(targets[t]);
                best[t] = std::min(best[t], TimeRun(params, 1).wall);
            }
        }
    }
    UsePairKernelTarget("");
    for (size_t t = 0; t < targets.size(); ++t) {
        if (best[t] < 1e300)
            state.counters[targets[t] + "_ns/term"] = 1e9 * best[t] / double(PairTerms(params));
    }
}
BENCHMARK(BM_OneThread_NsPerPairTerm)->Iterations(1)->Unit(benchmark::kSecond);

// The default thread count against fixed ones, all taken in turn with 15
// busy loops beside them; arg: points per tube.  Each repetition starts the
// turn one count later, so every count runs once in every place of it: with
// a fixed order the first run of each turn came out up to 1.6 times slower
// than the same count run later in the turn.
void BM_Busy15_DefaultAgainstFixedCounts(benchmark::State& state) {
    const CCalcParams params = WorstCase(int32_t(state.range(0)));
    const int32_t counts[] = {0, 1, 2, 4, 6, 8, 11, 15};
    std::vector<double> best(std::size(counts), 1e300);
    {
        const CBusyLoops busy(15);
        for (auto _ : state) {
            const size_t nCounts = std::size(counts);
            for (size_t r = 0; r < nCounts; ++r) {
                for (size_t k = 0; k < nCounts; ++k) {
                    const size_t c = (r + k) % nCounts;
                    best[c] = std::min(best[c], TimeRun(params, counts[c]).wall);
                }
            }
        }
    }
    double bestFixed = 1e300;
    for (size_t c = 0; c < std::size(counts); ++c) {
        state.counters[counts[c] == 0 ? std::string("default_s")
                                      : std::to_string(counts[c]) + "_threads_s"] = best[c];
        if (counts[c] != 0)
            bestFixed = std::min(bestFixed, best[c]);
    }
    state.counters["default/best_fixed"] = best[0] / bestFixed;
}
BENCHMARK(BM_Busy15_DefaultAgainstFixedCounts)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// 48 particles × 2000 points × 10 resonators: the default against one thread,
// wall and processor time.
void BM_Small48_DefaultAgainstOneThread(benchmark::State& state) {
    const CCalcParams params = SmallSet();
    CTimes byDefault = NONE;
    CTimes one = NONE;
    for (auto _ : state) {
        for (int32_t r = 0; r < 7; ++r) {
            byDefault = Best(byDefault, TimeRun(params, 0));
            one = Best(one, TimeRun(params, 1));
        }
    }
    state.counters["default_ms"] = 1e3 * byDefault.wall;
    state.counters["one_ms"] = 1e3 * one.wall;
    state.counters["default_cpu_ms"] = 1e3 * byDefault.cpu;
    state.counters["one_cpu_ms"] = 1e3 * one.cpu;
    state.counters["default/one"] = byDefault.wall / one.wall;
}
BENCHMARK(BM_Small48_DefaultAgainstOneThread)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
