// How far the runs on every core are from the one-thread time divided by the
// cores, and where the rest of an RK4 stage's time goes.  Everything is
// measured side by side in one invocation: the variants of a figure run in
// turn (A, B, A, B …, the order turned each repetition), and each counter
// gives the minimum and the median of its repetitions, with the load average
// beside it, so that a shared machine's noise is visible instead of hidden.
// The whole program takes about two minutes on a quiet 15-core machine:
//
//   build/bench/scaling_bench                      every figure below
//   build/bench/scaling_bench --benchmark_filter=AllCores   one group
//   taskset -c 0-7 build/bench/scaling_bench       on 8 cores (the run's
//                                                  "cores" follow the affinity)
//
// AllCores/<model>   the largest set (500 particles, 10 resonators, 20
//                    harmonics, AM 0.1 on tubes 2–9) on one thread and on the
//                    default count; all/ideal = all-cores time ÷ (one-thread
//                    time ÷ cores).  100 points per tube (the disks 12): the
//                    cost of a step does not depend on the count.
// StageCauses        the timeline of every round of a traced run on the
//                    default count, by cause, in µs per stage.
// Floor/<model>      the least a stage's pair sums can take on the default
//                    count, as a ratio to the ideal (no layout or barrier can
//                    bring AllCores below it).
// OneThread          ns per pair term on one thread, each instruction set.
// Small48            48 particles: the default count against one thread.
// Busy/<loops>/<other>  the default count against fixed counts with that many
//                    busy loops beside the run, threads of this program (0) or
//                    of another in a session of its own (1).
// Sweep1000          1000 default sets: on every core against one.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "explore/Sweep.h"
#include "model/Calculation.h"
#include "model/FastStepper.h"
#include "model/MathConstants.h"
#include "model/PairKernel.h"
#include "model/PeriodicKernel.h"
#include "model/ThreadChoice.h"
#include "model/WorkerPool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double LoadAverage() {
    double load = -1.0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(file);
    }
    return load;
}

double Min(std::vector<double> values) {
    return *std::min_element(values.begin(), values.end());
}
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// nRepeats turns over the variants, each turn starting one variant later, so
// that every variant runs in every place of a turn.
std::vector<std::vector<double>> Interleave(int32_t nRepeats,
                                            const std::vector<std::function<double()>>& variants) {
    std::vector<std::vector<double>> times(variants.size());
    for (int32_t r = 0; r < nRepeats; ++r) {
        for (size_t k = 0; k < variants.size(); ++k) {
            const size_t v = (size_t(r) + k) % variants.size();
            times[v].push_back(variants[v]());
        }
    }
    return times;
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& times,
            double scale = 1.0) {
    state.counters[name + "_min"] = scale * Min(times);
    state.counters[name + "_med"] = scale * Median(times);
}

int64_t Evaluations(const CCalcParams& params) {
    return int64_t{params.m_nResonators - 1} * (params.m_nPoints - 1) * 4;
}

int64_t PairTerms(const CCalcParams& params) {
    return Evaluations(params) * params.m_nParticles * (params.m_nParticles - 1);
}

// One run, seconds; nThreads 0: the run chooses.
double TimeRun(const CCalcInput& input, int32_t nThreads) {
    CCalcOptions options;
    options.m_nThreads = nThreads;
    CCalcResults results;
    CBenchFrontEnd frontEnd;
    const auto t0 = Clock::now();
    RunCalculation(input, results, frontEnd, options);
    const double seconds = Seconds(t0);
    benchmark::DoNotOptimize(results.m_pfOutputFactor[results.m_nRows - 1]);
    return seconds;
}

enum Model : int32_t { MODEL_CLASSIC, MODEL_TRAIN, MODEL_RELATIVISTIC, MODEL_DISKS };
const char* const kModelNames[] = {"classic", "train", "relativistic", "disks"};

CCalcInput ModelCase(Model nModel) {
    CCalcInput input = LargestSet(nModel == MODEL_DISKS ? 12 : 100);
    switch (nModel) {
        case MODEL_CLASSIC:
            break;
        case MODEL_TRAIN:
            input.m_settings.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
            break;
        case MODEL_RELATIVISTIC:
            input.m_settings.m_bRelativistic = true;
            input.m_settings.m_dGamma0 = 1.5;
            break;
        case MODEL_DISKS:
            input.m_settings.m_nSpaceCharge = SPACE_CHARGE_DISKS;
            input.m_settings.m_dDiskTunnel = 1.0;
            input.m_settings.m_dDiskFill = 0.6;
            break;
    }
    return input;
}

void BM_AllCores(benchmark::State& state) {
    const auto nModel = Model(state.range(0));
    const CCalcInput input = ModelCase(nModel);
    const int32_t nCores = UsableCores();
    const double load0 = LoadAverage();
    std::vector<std::vector<double>> times;
    for (auto _ : state)
        times = Interleave(5, {[&] { return TimeRun(input, 1); }, [&] { return TimeRun(input, 0); }});
    state.counters["load"] = 0.5 * (load0 + LoadAverage());
    state.counters["cores"] = nCores;
    state.counters["threads"] = ChooseRunThreads(input.m_params.m_nParticles, CCalcOptions{}).nThreads;
    Report(state, "one_s", times[0]);
    Report(state, "all_s", times[1]);
    state.counters["all/ideal_min"] = Min(times[1]) * nCores / Min(times[0]);
    state.counters["all/ideal_med"] = Median(times[1]) * nCores / Median(times[0]);
    state.counters["one_ns/term"] = 1e9 * Min(times[0]) / double(PairTerms(input.m_params));
    state.SetLabel(kModelNames[nModel]);
}
BENCHMARK(BM_AllCores)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

// The rounds of a traced run by cause, µs per round (one RK4 stage, or a
// row's harmonics): the time Run took from its call to its return split into
// the work (the tasks' time over the threads), the wake-up (until each
// thread's first task began, averaged), the imbalance (each thread's idle
// time between its first task and the round's last task, averaged) and the
// end (from the last task's end to Run's return); and the gap between rounds
// (the caller's serial work: the row store, the images' preparation).
void BM_StageCauses(benchmark::State& state) {
    const auto nModel = Model(state.range(0));
    CCalcInput input = ModelCase(nModel);
    input.m_params.m_nPoints = nModel == MODEL_DISKS ? 6 : 30;
    const int32_t nThreads = ChooseRunThreads(input.m_params.m_nParticles, CCalcOptions{}).nThreads;
    const int64_t nRounds = Evaluations(input.m_params) + 4 * input.m_params.m_nResonators;
    CPoolTrace trace(nThreads, size_t(nRounds) * 64);
    double oneThread = 0.0;
    for (auto _ : state) {
        oneThread = std::min(TimeRun(input, 1), TimeRun(input, 1));
        trace.Clear();
        SetWorkerPoolTrace(&trace);
        TimeRun(input, nThreads);
        SetWorkerPoolTrace(nullptr);
    }
    // Per round: Run's span, and per thread its first start, last end and busy time.
    struct CRound {
        int64_t nStart = 0, nEnd = 0;
        std::vector<int64_t> first, last, busy;
    };
    std::vector<CRound> rounds;
    std::vector<uint32_t> generations;
    for (const CPoolTraceEvent& e : trace.Events(0)) {
        if (e.nTask == POOL_TRACE_ROUND) {
            CRound round;
            round.nStart = e.nStart;
            round.nEnd = e.nEnd;
            round.first.assign(size_t(nThreads), INT64_MAX);
            round.last.assign(size_t(nThreads), 0);
            round.busy.assign(size_t(nThreads), 0);
            rounds.push_back(round);
            generations.push_back(e.nRound);
        }
    }
    if (rounds.empty()) {
        state.SkipWithError("no rounds traced (one thread?)");
        return;
    }
    for (int32_t t = 0; t < nThreads; ++t) {
        for (const CPoolTraceEvent& e : trace.Events(t)) {
            if (e.nTask == POOL_TRACE_ROUND)
                continue;
            const auto it = std::lower_bound(generations.begin(), generations.end(), e.nRound);
            if (it == generations.end() || *it != e.nRound)
                continue;
            CRound& round = rounds[size_t(it - generations.begin())];
            round.first[size_t(t)] = std::min(round.first[size_t(t)], e.nStart);
            round.last[size_t(t)] = std::max(round.last[size_t(t)], e.nEnd);
            round.busy[size_t(t)] += e.nEnd - e.nStart;
        }
    }
    double span = 0, work = 0, wake = 0, imbalance = 0, end = 0, gap = 0;
    int64_t nGaps = 0;
    for (size_t r = 0; r < rounds.size(); ++r) {
        const CRound& round = rounds[r];
        int64_t lastEnd = round.nStart;
        int64_t busy = 0;
        for (int32_t t = 0; t < nThreads; ++t) {
            lastEnd = std::max(lastEnd, round.last[size_t(t)]);
            busy += round.busy[size_t(t)];
        }
        double roundWake = 0, roundIdle = 0;
        for (int32_t t = 0; t < nThreads; ++t) {
            if (round.first[size_t(t)] == INT64_MAX) {
                roundWake += double(lastEnd - round.nStart);  // took no task
                continue;
            }
            roundWake += double(round.first[size_t(t)] - round.nStart);
            roundIdle += double(lastEnd - round.first[size_t(t)] - round.busy[size_t(t)]);
        }
        span += double(round.nEnd - round.nStart);
        work += double(busy) / nThreads;
        wake += roundWake / nThreads;
        imbalance += roundIdle / nThreads;
        end += double(round.nEnd - lastEnd);
        if (r > 0) {
            gap += double(round.nStart - rounds[r - 1].nEnd);
            ++nGaps;
        }
    }
    const double n = 1e3 * double(rounds.size());  // ns to µs, per round
    state.counters["threads"] = nThreads;
    state.counters["rounds"] = double(rounds.size());
    state.counters["stage_us"] = span / n;
    state.counters["work_us"] = work / n;
    state.counters["wake_us"] = wake / n;
    state.counters["imbalance_us"] = imbalance / n;
    state.counters["end_us"] = end / n;
    state.counters["gap_us"] = nGaps > 0 ? gap / (1e3 * double(nGaps)) : 0.0;
    state.counters["ideal_us"] = 1e6 * oneThread / double(rounds.size()) / nThreads;
    state.counters["load"] = LoadAverage();
    state.SetLabel(kModelNames[nModel]);
}
BENCHMARK(BM_StageCauses)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// A round of empty tasks, one per thread: what the pool's hand-out and
// barrier cost alone, µs per round.
void BM_EmptyRounds(benchmark::State& state) {
    const int32_t nThreads = ChooseRunThreads(500, CCalcOptions{}).nThreads;
    CWorkerPool pool(nThreads);
    const auto nothing = [](void*, int32_t) {};
    for (auto _ : state)
        pool.Run(pool.ThreadCount(), nothing, nullptr);
    state.counters["threads"] = pool.ThreadCount();
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_EmptyRounds)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// The floor of a stage on the default count for the largest set's pair sums,
// below which no hand-out, barrier or layout can go while every particle's sum
// runs over j in index order in vectors of the kernel's lanes (the stored
// floats do not depend on the thread count): each thread's block of equal
// share costs its whole vectors plus a narrower one for what is left, about
// as long as a whole one, and the cores run slower when all of them compute
// than one alone.  Per stage, µs:
//   ideal       the sums of all particles on one thread ÷ the threads;
//   block       the largest block of the stepper's layout, on one thread;
//   concurrent  the same blocks on every thread at once, each its own copy of
//               the input (nothing exchanged, no barrier): the mean of the
//               threads' medians (the tasks of a slower core are taken by the
//               others; slowest/mean says how much slower the slowest was);
// granularity = block ÷ ideal, concurrency = concurrent ÷ block, and
// floor/ideal = concurrent ÷ ideal: the all/ideal of AllCores cannot be lower.
// The empty round of EmptyRounds comes on top of it in every stage.
void BM_Floor(benchmark::State& state) {
    const bool bTrain = state.range(0) == 1;
    const CCalcParams params = LargestSet(30).m_params;
    const int32_t nParticles = params.m_nParticles;
    const double decay = params.m_dCoulombDecay;
    const int32_t nThreads = ChooseRunThreads(nParticles, CCalcOptions{}).nThreads;
    const auto nPadded = size_t(PaddedParticleCount(nParticles));
    // A bunched beam's phases (the kernels' cost does not depend on them).
    std::vector<double> phase(nPadded, 0.0), ratio(nPadded, 1.0);
    for (int32_t j = 0; j < nParticles; ++j) {
        phase[size_t(j)] = 2.0 * PI * j / nParticles + 0.3 * std::sin(2.0 * PI * j / nParticles);
        ratio[size_t(j)] = 1.0 + 0.05 * std::cos(2.0 * PI * j / nParticles);
    }
    // One input per thread (the images of the train model, or the arrays).
    struct CInput {
        std::vector<double> phase, ratio, sums;
        CPeriodicImages images;
    };
    std::vector<CInput> inputs(static_cast<size_t>(nThreads));
    for (CInput& in : inputs) {
        in.phase = phase;
        in.ratio = ratio;
        in.sums.assign(nPadded, 0.0);
        if (bTrain && (!in.images.Allocate(nParticles) ||
                       (in.images.Prepare(in.phase.data(), in.ratio.data(), nParticles, decay),
                        false))) {
            state.SkipWithError("out of memory");
            return;
        }
    }
    const auto sums = [&](CInput& in, int32_t i0, int32_t nCount) {
        if (bTrain)
            ComputePeriodicPairSums(in.images, i0, nCount, in.sums.data());
        else
            ComputePairSums(in.phase.data(), in.ratio.data(), nParticles, decay, i0, nCount,
                            in.sums.data());
        benchmark::DoNotOptimize(in.sums[size_t(i0)]);
    };
    // The stepper's layout: equal shares to whole granules.
    const int32_t nGranule = PairSumsGranule();
    const auto blockBegin = [&](int32_t b) {
        return StageBlockBegin(nParticles, nGranule, nThreads, b);
    };
    const auto timeOne = [&](int32_t i0, int32_t nCount, int32_t nRepeats) {
        std::vector<double> times;
        for (int32_t r = 0; r < nRepeats; ++r) {
            const auto t0 = Clock::now();
            sums(inputs[0], i0, nCount);
            times.push_back(Seconds(t0));
        }
        return Median(times);
    };
    constexpr int32_t kRepeats = 2000;
    double whole = 0, block = 0, concurrent = 0, slowest = 0;
    for (auto _ : state) {
        timeOne(0, nParticles, kRepeats / 4);  // the core up to speed first
        whole = timeOne(0, nParticles, kRepeats / 4);
        block = 0;
        for (int32_t b = 0; b < nThreads; ++b)
            block = std::max(block, timeOne(blockBegin(b), blockBegin(b + 1) - blockBegin(b),
                                            kRepeats / 4));
        std::vector<double> medians(static_cast<size_t>(nThreads));
        std::atomic<int32_t> ready{0};
        // Each thread on a core of its own (the floor is the hardware's).
        std::vector<int32_t> cpus;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int32_t c = 0; c < CPU_SETSIZE; ++c) {
                if (CPU_ISSET(c, &allowed))
                    cpus.push_back(c);
            }
        }
        const auto body = [&](int32_t b) {
            if (size_t(b) < cpus.size()) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpus[size_t(b)], &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            }
            ready.fetch_add(1);
            while (ready.load() < nThreads) {
            }
            std::vector<double> times;
            times.reserve(kRepeats);
            for (int32_t r = 0; r < kRepeats; ++r) {
                const auto t0 = Clock::now();
                sums(inputs[size_t(b)], blockBegin(b), blockBegin(b + 1) - blockBegin(b));
                times.push_back(Seconds(t0));
            }
            medians[size_t(b)] = Median(times);
        };
        std::vector<std::thread> threads;
        for (int32_t b = 1; b < nThreads; ++b)
            threads.emplace_back(body, b);
        body(0);
        for (std::thread& thread : threads)
            thread.join();
        sched_setaffinity(0, sizeof allowed, &allowed);
        concurrent = 0.0;
        for (const double median : medians)
            concurrent += median / nThreads;
        slowest = *std::max_element(medians.begin(), medians.end());
    }
    const double ideal = whole / nThreads;
    state.counters["threads"] = nThreads;
    state.counters["ideal_us"] = 1e6 * ideal;
    state.counters["block_us"] = 1e6 * block;
    state.counters["concurrent_us"] = 1e6 * concurrent;
    state.counters["granularity"] = block / ideal;
    state.counters["concurrency"] = concurrent / block;
    state.counters["slowest/mean"] = slowest / concurrent;
    state.counters["floor/ideal"] = concurrent / ideal;
    state.counters["load"] = LoadAverage();
    state.SetLabel(bTrain ? "train" : "classic");
}
BENCHMARK(BM_Floor)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// One thread per instruction set (forced through the dispatcher).
void BM_OneThread(benchmark::State& state) {
    const CCalcInput input = LargestSet(30);
    const std::vector<std::string> targets = PairKernelTargets();
    std::vector<std::string> used;
    std::vector<std::function<double()>> variants;
    for (const std::string& target : targets) {
        if (target == "SCALAR" || target == "EMU128" || target == "SSSE3")
            continue;
        used.push_back(target);
        variants.emplace_back([&input, target] {
            UsePairKernelTarget(target);
            const double seconds = TimeRun(input, 1);
            UsePairKernelTarget("");
            return seconds;
        });
    }
    std::vector<std::vector<double>> times;
    for (auto _ : state)
        times = Interleave(3, variants);
    for (size_t t = 0; t < used.size(); ++t)
        Report(state, used[t] + "_ns/term", times[t], 1e9 / double(PairTerms(input.m_params)));
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_OneThread)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Small48(benchmark::State& state) {
    CCalcInput input;
    SetDefaultParams(input.m_params);
    input.m_params.m_nParticles = 48;
    input.m_params.m_nResonators = 10;
    input.m_params.m_nPoints = 2000;
    std::vector<std::vector<double>> times;
    for (auto _ : state)
        times = Interleave(9, {[&] { return TimeRun(input, 0); }, [&] { return TimeRun(input, 1); }});
    Report(state, "default_ms", times[0], 1e3);
    Report(state, "one_ms", times[1], 1e3);
    state.counters["default/one_min"] = Min(times[0]) / Min(times[1]);
    state.counters["default/one_med"] = Median(times[0]) / Median(times[1]);
    state.counters["threads"] = ChooseRunThreads(48, CCalcOptions{}).nThreads;
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_Small48)->Iterations(1)->Unit(benchmark::kSecond);

// The default count against fixed ones with busy loops beside the run; the
// figure is default ÷ the best fixed count (by the median: the minimum of a
// few runs under such a load is luck).
void BM_Busy(benchmark::State& state) {
    const auto nLoops = int32_t(state.range(0));
    const bool bOtherProgram = state.range(1) != 0;
    const CCalcInput input = LargestSet(40);
    const int32_t nCores = UsableCores();
    std::vector<int32_t> counts = {0, 1, 2, 4, 8};
    if (nCores > 8)
        counts.push_back(nCores);
    std::vector<std::function<double()>> variants;
    for (int32_t nThreads : counts)
        variants.emplace_back([&input, nThreads] { return TimeRun(input, nThreads); });
    std::vector<std::vector<double>> times;
    double load = 0.0;
    {
        const CBusyLoops busy(nLoops, bOtherProgram);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (auto _ : state)
            times = Interleave(5, variants);
        load = LoadAverage();
    }
    double bestMin = 1e300, bestMed = 1e300;
    for (size_t c = 0; c < counts.size(); ++c) {
        const std::string name =
            counts[c] == 0 ? std::string("default") : std::to_string(counts[c]) + "_threads";
        state.counters[name + "_s_med"] = Median(times[c]);
        if (counts[c] != 0) {
            bestMin = std::min(bestMin, Min(times[c]));
            bestMed = std::min(bestMed, Median(times[c]));
        }
    }
    state.counters["default/best_min"] = Min(times[0]) / bestMin;
    state.counters["default/best_med"] = Median(times[0]) / bestMed;
    state.counters["load"] = load;
}
BENCHMARK(BM_Busy)
    ->ArgsProduct({{0, 15, 30, 45}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// 1000 default sets (48 particles, 2 resonators, 30 points), the length swept.
void BM_Sweep1000(benchmark::State& state) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_objective.m_bMax = true;
    CSweepSets sets;
    CSweepAxis axis;
    std::string error;
    if (!ParseSweepAxis("length 1=1:20:1000", axis, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sets.m_axes = {axis};
    problem.m_variables = SweepVariables(sets);
    const auto sweep = [&](int32_t nThreads) {
        CExploreOptions options;
        options.m_nThreads = nThreads;
        double dSum = 0.0;
        const auto t0 = Clock::now();
        RunSweep(problem, sets, options,
                 [&](int64_t, const CEvaluation& evaluation) {
                     dSum += evaluation.m_dFigure;
                     return true;
                 },
                 {});
        benchmark::DoNotOptimize(dSum);
        return Seconds(t0);
    };
    const int32_t nCores = UsableCores();
    std::vector<std::vector<double>> times;
    for (auto _ : state)
        times = Interleave(3, {[&] { return sweep(1); }, [&] { return sweep(0); }});
    state.counters["one_sets/s_max"] = 1000.0 / Min(times[0]);
    state.counters["all_sets/s_max"] = 1000.0 / Min(times[1]);
    state.counters["all/ideal_min"] = Min(times[1]) * nCores / Min(times[0]);
    state.counters["all/ideal_med"] = Median(times[1]) * nCores / Median(times[0]);
    state.counters["cores"] = nCores;
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_Sweep1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
