#pragma once
// The one place the exploration module calls the model: a quiet run of one
// set with its settings, with explicit threads and cancel flag.

#include <atomic>
#include <cstdint>

#include "model/CalcOptions.h"
#include "model/Calculation.h"

// nThreads 1 … MAX_CALC_THREADS, or 0 for the model's choice.  A cancelled
// run leaves results untouched; one short of memory leaves them empty.
RunOutcome RunModel(const CCalcInput& input, CCalcResults& results, int32_t nThreads,
                    const std::atomic<bool>* pbCancel);
