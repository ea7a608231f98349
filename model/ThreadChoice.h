#pragma once
// How many threads a fast run starts when its caller leaves the choice to the
// model (CCalcOptions::m_nThreads = 0): as many as the work of one round of
// pair sums pays for, on the cores this process may use.

#include <cstdint>

#include "CalcOptions.h"

struct CThreadChoice {
    int32_t nThreads = 1;
    // The pool may run its rounds on fewer of the threads when that turns out
    // faster on a busy machine (CWorkerPool); never for the caller's count.
    bool bAdaptive = false;
};

// For nParticles particles under the options, with the instruction set the
// pair kernel dispatches to.
CThreadChoice ChooseRunThreads(int32_t nParticles, const CCalcOptions& options);

// The threads that one round of pair sums of nParticles particles pays for on
// nCores cores, at nPairTermNs nanoseconds a pair term on one thread.
int32_t ThreadsForWork(int32_t nParticles, int32_t nCores, double nPairTermNs);

// The cores this process may run on (its affinity where the system tells).
int32_t UsableCores();
