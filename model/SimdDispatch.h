#pragma once
// Run-time choice of the instruction set for the vector kernels (PairKernel.cpp
// and the like), compiled once per instruction set by Highway's foreach_target.
// It replaces HWY_EXPORT and HWY_DYNAMIC_DISPATCH, which live in Highway's
// shared library: loading that library runs a timer calibration of about 3 ms
// at every start of the program.  Here only Highway's headers are used; the
// processor's features come from CPUID, as Highway reads them.
//
//   KLYSTRON_SIMD_EXPORT(MyKernel);           // at namespace scope, after the kernels
//   KLYSTRON_SIMD_DISPATCH(MyKernel)(args…);  // calls the best compiled one

#include <hwy/targets.h>

#include <cstdint>

namespace klystron {

// The Highway target bits (HWY_AVX3, HWY_AVX2, …) this processor and its
// operating system run, HWY_SCALAR and HWY_EMU128 always among them.
int64_t SimdProcessorTargets();

// SimdProcessorTargets, or only the target UseSimdTarget forced.
int64_t SimdSupportedTargets();

// Limits the dispatch to one target bit (tests and benchmarks); 0 returns to
// every target the processor runs.  Not to be called while a kernel runs.
void UseSimdTarget(int64_t target);

// Whether UseSimdTarget limits the dispatch to one target the processor runs.
bool SimdTargetForced();

// The dispatch state shared by every kernel.
hwy::ChosenTarget& SimdChosenTarget();

// The index into a table of KLYSTRON_SIMD_EXPORT.  Inline, so that it masks
// with the targets this translation unit compiled.
inline size_t SimdTargetIndex() {
    hwy::ChosenTarget& chosen = SimdChosenTarget();
    if (!chosen.IsInitialized()) [[unlikely]]
        chosen.Update(SimdSupportedTargets());
    return chosen.GetIndex();
}

}  // namespace klystron

// Entry 0 is the one an uninitialised mask picks; SimdTargetIndex never does.
#define KLYSTRON_SIMD_EXPORT(FUNC_NAME)                                               \
    static decltype(&HWY_STATIC_DISPATCH(FUNC_NAME)) const HWY_DISPATCH_TABLE(        \
        FUNC_NAME)[HWY_MAX_DYNAMIC_TARGETS + 2] = {&HWY_STATIC_DISPATCH(FUNC_NAME),  \
                                                   HWY_CHOOSE_TARGET_LIST(FUNC_NAME), \
                                                   HWY_CHOOSE_FALLBACK(FUNC_NAME)}

#define KLYSTRON_SIMD_DISPATCH(FUNC_NAME) \
    (*(HWY_DISPATCH_TABLE(FUNC_NAME)[::klystron::SimdTargetIndex()]))
