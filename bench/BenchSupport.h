#pragma once
// A front end for benchmarked runs, which takes every report of a run and
// keeps the compiler from dropping the work behind it, the largest set, and
// busy loops that load the machine beside a run.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "model/Calculation.h"

struct CBenchFrontEnd : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t nPos) override { benchmark::DoNotOptimize(nPos); }
    void SetStatusText(std::string_view) override {}
};

// The largest set of the benchmarks: 500 particles, 10 resonators, 20
// harmonics, AM 0.1 on tubes 2–9, the classic model; nPoints per tube.
inline CCalcInput LargestSet(int32_t nPoints) {
    CCalcInput input;
    CCalcParams& params = input.m_params;
    SetDefaultParams(params);
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nHarmonics = 20;
    params.m_nPoints = nPoints;
    for (int k = 1; k < MAX_DRIFT_TUBES; ++k)
        params.m_adModulation[k] = 0.1;
    return input;
}

// Threads that spin beside the run, as other programs on a busy machine do:
// threads of this process, or (bOtherProgram) of a child process in a session
// of its own, which the kernel's scheduler (with its automatic groups per
// session) shares the cores with as it does with another user's programs.
class CBusyLoops {
public:
    explicit CBusyLoops(int32_t nLoops, bool bOtherProgram = false) {
        if (bOtherProgram) {
            m_child = fork();
            if (m_child == 0) {
                setsid();
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                // Never set: the child spins until it is killed.
                std::atomic<bool> bNever{false};
                for (int32_t k = 1; k < nLoops; ++k) {
                    pthread_t thread;
                    pthread_create(&thread, nullptr, &CBusyLoops::Spin, &bNever);
                }
                Spin(&bNever);
            }
            return;
        }
        for (int32_t k = 0; k < nLoops; ++k) {
            m_threads.emplace_back([this] { Spin(&m_bStop); });
        }
    }
    ~CBusyLoops() {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        m_bStop.store(true);
        for (std::thread& thread : m_threads)
            thread.join();
    }
    CBusyLoops(const CBusyLoops&) = delete;
    CBusyLoops& operator=(const CBusyLoops&) = delete;

private:
    // Spins until *stop (a std::atomic<bool>) is set.
    static void* Spin(void* stop) {
        const auto* pbStop = static_cast<const std::atomic<bool>*>(stop);
        uint64_t x = 1;
        while (!pbStop->load(std::memory_order_relaxed))
            benchmark::DoNotOptimize(x = x * 6364136223846793005ull + 1);
        return nullptr;
    }

    std::atomic<bool> m_bStop{false};
    pid_t m_child = -1;
    std::vector<std::thread> m_threads;
};
