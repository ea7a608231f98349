#include "ThreadChoice.h"

#include <algorithm>
#include <cstring>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "PairKernel.h"

namespace {

// Work of one round that a thread must get for it to pay: below this the wake-
// up, the claims and the wait at the end of the round cost more than the
// thread saves.  Measured with 24 … 500 particles on every instruction set
// (one thread against 2 … 15): 48 particles (1.2 µs a round with AVX-512) run
// fastest on one thread, 128 (8 µs) gain 1.5× on three.
constexpr double MIN_THREAD_WORK_NS = 2500.0;

// One thread's cost of a pair term by instruction set, measured on the
// worst case (500 particles): AVX-512 0.51 ns, AVX2 0.89 ns, SSE4 2.1 ns.
double PairTermNs(const char* target) {
    if (std::strcmp(target, "AVX3") == 0 || std::strcmp(target, "AVX3_DL") == 0 ||
        std::strcmp(target, "AVX3_ZEN4") == 0 || std::strcmp(target, "AVX3_SPR") == 0) {
        return 0.51;
    }
    if (std::strcmp(target, "AVX2") == 0)
        return 0.89;
    if (std::strcmp(target, "SSE4") == 0)
        return 2.1;
    return 2.5;
}

}  // namespace

int32_t ThreadsForWork(int32_t nParticles, int32_t nCores, double nPairTermNs) {
    if (nParticles < 2 || nCores <= 1)
        return 1;
    const double roundNs =
        double(PaddedParticleCount(nParticles)) * double(nParticles - 1) * nPairTermNs;
    const auto nWorth = int32_t(std::min(roundNs / MIN_THREAD_WORK_NS, double(MAX_CALC_THREADS)));
    return std::clamp(nWorth, 1, nCores);
}

int32_t UsableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int nCount = CPU_COUNT(&set);
        if (nCount > 0)
            return std::min(nCount, MAX_CALC_THREADS);
    }
#endif
    const unsigned nCores = std::thread::hardware_concurrency();
    return std::clamp(int32_t(nCores), 1, MAX_CALC_THREADS);
}

CThreadChoice ChooseRunThreads(int32_t nParticles, const CCalcOptions& options) {
    CThreadChoice choice;
    if (options.m_nThreads > 0) {
        choice.nThreads = std::min(options.m_nThreads, MAX_CALC_THREADS);
        return choice;
    }
    choice.nThreads = ThreadsForWork(nParticles, UsableCores(), PairTermNs(PairKernelTarget()));
    // Adaptive: on a machine with more runnable threads than cores the pool
    // measures counts against each other (CThreadCountTrials); with cores to
    // spare it runs on all of these.  The earlier adaptive pool compared one
    // trial epoch with the epoch before it, which mostly measured the other
    // programs' changing load (1.7 times slower than every core with 15 busy
    // loops); epochs taken in turn compare the counts under the same load.
    choice.bAdaptive = choice.nThreads > 1;
    return choice;
}
