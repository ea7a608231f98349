#pragma once
// The one place the exploration module calls the model: a quiet run of one
// set with explicit threads, cancel flag and space-charge model.

#include <atomic>
#include <cstdint>

#include "model/Calculation.h"

enum ModelRunOutcome : int32_t {
    MODEL_RUN_COMPLETE = 0,
    MODEL_RUN_CANCELLED = 1,      // results untouched
    MODEL_RUN_OUT_OF_MEMORY = 2,  // results empty
};

// nThreads 1 … 256, or 0 for the model's choice.
ModelRunOutcome RunModel(const CCalcParams& params, CCalcResults& results, int32_t nThreads,
                         const std::atomic<bool>* pbCancel, int32_t nSpaceCharge);
