#pragma once
// A front end for benchmarked runs: it takes every report of a run and keeps
// the compiler from dropping the work behind it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "model/Calculation.h"

struct CBenchFrontEnd : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t nPos) override { benchmark::DoNotOptimize(nPos); }
    void SetStatusText(std::string_view) override {}
};
