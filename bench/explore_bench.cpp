// Sweeps: runs per second of one sweep in this process against the batch
// program started once per set (one after another, and as many at once as
// there are threads, as a script with xargs -P would), and the spread of a
// sweep over the threads: every run on one thread side by side, or one run at
// a time on every thread.
//
//   build/bench/explore_bench --benchmark_filter=Defaults     1000 sets of the defaults
//   build/bench/explore_bench --benchmark_filter=Large        64 sets of 500 particles, 10
//                                                            resonators, 200 points per tube
//   KLYSTRON_BENCH_WORST=1 build/bench/explore_bench --benchmark_filter=Worst
//                                                            64 sets at the limits (2000 points)
//
// The counter runs/s is what to compare; the machine may be busy, so compare
// the lines of one invocation.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "explore/Sweep.h"
#include "model/NumberText.h"

extern char** environ;

namespace {

int32_t Cores() {
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

CExploreProblem Problem(int32_t nParticles, int32_t nResonators, int32_t nPoints) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nParticles = nParticles;
    problem.m_base.m_nResonators = nResonators;
    problem.m_base.m_nPoints = nPoints;
    problem.m_objective.m_bMax = true;
    // Modulation weak enough that no resonator stops particles: every tube runs.
    for (double& am : problem.m_base.m_adModulation)
        am = nResonators > 2 ? 0.05 : am;
    return problem;
}

CSweepSets LengthSweep(CExploreProblem& problem, int64_t nSets) {
    CSweepSets sets;
    CSweepAxis axis;
    std::string error;
    const std::string text = "length 1=1:20:" + std::to_string(nSets);
    if (!ParseSweepAxis(text, axis, error))
        std::abort();
    sets.m_axes = {axis};
    problem.m_variables = SweepVariables(sets);
    return sets;
}

void SweepInProcess(benchmark::State& state, CExploreProblem problem, int64_t nSets,
                    int32_t nRunsAtOnce) {
    const CSweepSets sets = LengthSweep(problem, nSets);
    CExploreOptions options;
    options.m_nRunsAtOnce = nRunsAtOnce;
    for (auto _ : state) {
        double dSum = 0.0;
        const CSweepSummary summary = RunSweep(problem, sets, options,
                                               [&](int64_t, const CEvaluation& evaluation) {
                                                   dSum += evaluation.m_dFigure;
                                                   return true;
                                               },
                                               {});
        benchmark::DoNotOptimize(dSum);
        if (summary.m_nDone != nSets)
            state.SkipWithError("sweep incomplete");
    }
    const CSweepSchedule schedule = PlanSweep(problem.m_base, nSets, 0);
    state.counters["runs/s"] =
        benchmark::Counter(double(nSets), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["runs_at_once"] = nRunsAtOnce > 0 ? nRunsAtOnce : schedule.m_nRunsAtOnce;
}

// The batch program once per set, its summary to a scratch file, at most
// nAtOnce processes running.
void SweepByProcesses(benchmark::State& state, CExploreProblem problem, int64_t nSets,
                      int32_t nAtOnce) {
    const CSweepSets sets = LengthSweep(problem, nSets);
    char scratch[] = "/tmp/explore-bench-XXXXXX";
    const int fd = mkstemp(scratch);
    if (fd < 0) {
        state.SkipWithError("no scratch file");
        return;
    }
    close(fd);
    const CCalcParams& base = problem.m_base;
    const std::string particles = std::to_string(base.m_nParticles);
    const std::string resonators = std::to_string(base.m_nResonators);
    const std::string points = std::to_string(base.m_nPoints);
    const std::string am = FormatPrintf("%.17g", base.m_adModulation[0]);
    std::vector<std::string> amOptions;
    for (int32_t k = 1; k < base.m_nResonators; ++k)
        amOptions.push_back(std::to_string(k) + "=" + am);
    for (auto _ : state) {
        std::vector<pid_t> running;
        auto waitOne = [&]() {
            int status = 0;
            const pid_t ended = wait(&status);
            std::erase(running, ended);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                state.SkipWithError("the batch program failed");
        };
        for (int64_t i = 0; i < nSets; ++i) {
            while (int32_t(running.size()) >= nAtOnce)
                waitOne();
            const std::string length = "1=" + FormatPrintf("%.17g", SweepSetValues(sets, i)[0]);
            std::vector<const char*> argv = {
                KLYSTRON_BATCH,     "--quiet",  "--particles",  particles.c_str(), "--resonators",
                resonators.c_str(), "--points", points.c_str(), "--length",        length.c_str()};
            for (const std::string& option : amOptions) {
                argv.push_back("--am");
                argv.push_back(option.c_str());
            }
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, scratch, O_WRONLY | O_APPEND, 0);
            posix_spawn_file_actions_addopen(&actions, 2, scratch, O_WRONLY | O_APPEND, 0);
            pid_t child = 0;
            if (posix_spawn(&child, KLYSTRON_BATCH, &actions, nullptr,
                            const_cast<char* const*>(argv.data()), environ) == 0)
                running.push_back(child);
            posix_spawn_file_actions_destroy(&actions);
        }
        while (!running.empty())
            waitOne();
    }
    unlink(scratch);
    state.counters["runs/s"] =
        benchmark::Counter(double(nSets), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["runs_at_once"] = nAtOnce;
}

// 1000 sets of the defaults (48 particles, 2 resonators, 30 points).
void BM_Defaults1000_Sweep(benchmark::State& state) {
    SweepInProcess(state, Problem(48, 2, 30), 1000, 0);
}
void BM_Defaults1000_BatchPerSetOneAtATime(benchmark::State& state) {
    SweepByProcesses(state, Problem(48, 2, 30), 1000, 1);
}
void BM_Defaults1000_BatchPerSetOnEveryCore(benchmark::State& state) {
    SweepByProcesses(state, Problem(48, 2, 30), 1000, Cores());
}
BENCHMARK(BM_Defaults1000_Sweep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Defaults1000_BatchPerSetOneAtATime)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Defaults1000_BatchPerSetOnEveryCore)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// How to spread 64 large sets, and a few: side by side on one thread each
// (runs_at_once = cores), one at a time on every thread (1), or in between.
void BM_Large_Sweep(benchmark::State& state) {
    SweepInProcess(state, Problem(500, 10, 200), state.range(0), int32_t(state.range(1)));
}
BENCHMARK(BM_Large_Sweep)
    ->ArgNames({"sets", "runs_at_once"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({64, 4})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({4, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
void BM_Large64_BatchPerSetOneAtATime(benchmark::State& state) {
    SweepByProcesses(state, Problem(500, 10, 200), 64, 1);
}
BENCHMARK(BM_Large64_BatchPerSetOneAtATime)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The sets at the limits take minutes on a shared machine: asked for only.
void BM_Worst64_Sweep(benchmark::State& state) {
    SweepInProcess(state, Problem(500, 10, 2000), 64, 0);
}
void BM_Worst64_BatchPerSetOneAtATime(benchmark::State& state) {
    SweepByProcesses(state, Problem(500, 10, 2000), 64, 1);
}
const bool g_bWorst = [] {
    if (std::getenv("KLYSTRON_BENCH_WORST") != nullptr) {
        benchmark::RegisterBenchmark("BM_Worst64_Sweep", BM_Worst64_Sweep)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_Worst64_BatchPerSetOneAtATime",
                                     BM_Worst64_BatchPerSetOneAtATime)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
