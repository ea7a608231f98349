#pragma once
// A front end for benchmarked runs, which takes every report of a run and
// keeps the compiler from dropping the work behind it, and busy loops that
// load the machine beside a run.

#include <benchmark/benchmark.h>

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

// Threads that spin beside the run, as other programs on a busy machine do.
class CBusyLoops {
public:
    explicit CBusyLoops(int32_t nLoops) {
        for (int32_t k = 0; k < nLoops; ++k) {
            m_threads.emplace_back([this] {
                uint64_t x = 1;
                while (!m_bStop.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(x = x * 6364136223846793005ull + 1);
            });
        }
    }
    ~CBusyLoops() {
        m_bStop.store(true);
        for (std::thread& thread : m_threads)
            thread.join();
    }
    CBusyLoops(const CBusyLoops&) = delete;
    CBusyLoops& operator=(const CBusyLoops&) = delete;

private:
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_threads;
};
