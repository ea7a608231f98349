#pragma once
// How a calculation run computes: threads, the literal or the fast algorithm
// and a cancel flag.  A plain value passed with each run; the model keeps no
// options of its own.  None of them changes a result: what does is the
// model's settings (ModelSettings.h), which travel with the parameter set.

#include <atomic>
#include <cstdint>


// The largest number of threads a run starts.
inline constexpr int32_t MAX_CALC_THREADS = 256;

struct CCalcOptions {
    // Threads of a run, 1 … MAX_CALC_THREADS; 0 = the model chooses by the size of
    // the work (ChooseRunThreads, ThreadChoice.h).
    int32_t m_nThreads = 0;
    // The literal one-thread algorithm instead of the fast path (the reference
    // of the benchmarks and tests).
    bool m_bLiteral = false;
    // Set (from any thread) to end the run between two rows; null: the run
    // cannot be cancelled and fills the caller's store in place.
    const std::atomic<bool>* m_pbCancel = nullptr;
};

enum RunOutcome : int32_t {
    RUN_COMPLETE = 0,
    RUN_CANCELLED = 1,
    RUN_OUT_OF_MEMORY = 2,
};

// Parses a thread count as --threads and KLYSTRON_THREADS take it: a whole
// decimal number 1 … MAX_CALC_THREADS and nothing else.  Returns 0 otherwise.
int32_t ParseThreadCount(const char* text);
