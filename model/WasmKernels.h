#pragma once
// The pair sums of the space-charge models written for WebAssembly SIMD
// (128-bit vectors of two doubles), for the browser edition.  Highway 1.0 has
// no double lanes on WebAssembly, and its portable target (EMU128), which the
// kernels of PairKernel.cpp and PeriodicKernel.cpp otherwise run on there,
// leaves most of the vector work to the compiler.
//
// Every lane does the operations of those kernels on a target without fused
// multiply-add (VectorExp-inl.h with HWY_NATIVE_FMA 0), in the same order, so
// the sums are the same doubles as the portable target's and SSE4's.  The
// fast exponential's checks are the same too: a block with an argument it
// cannot take is handed back to the Highway kernel.
//
// Compiled with -msimd128 only (KLYSTRON_WASM_KERNELS); the dispatch takes
// them unless UsePairKernelTarget forced one of Highway's targets.

#include <cstdint>

#include "model/SimdDispatch.h"

#if defined(__wasm_simd128__)
#define KLYSTRON_WASM_KERNELS 1
#else
#define KLYSTRON_WASM_KERNELS 0
#endif

#if KLYSTRON_WASM_KERNELS

class CPeriodicImages;

// The name PairKernelTarget gives these kernels.
inline constexpr const char* WASM_KERNELS_TARGET = "WASM_SIMD128";
// The doubles of one vector (PairKernelLanes()).
inline constexpr int32_t WASM_KERNEL_LANES = 2;

// Whether the dispatch takes these kernels.
inline bool WasmKernelsChosen() {
    return !klystron::SimdTargetForced();
}

// ComputePairSums's signature: the Highway kernel a block goes back to.
using PairSumsKernel = void (*)(const double* phase, const double* ratio, int32_t nParticles,
                                double decay, int32_t nFirst, int32_t nCount, double* sums);

// ComputePairSums (PairKernel.h), nFirst and nCount multiples of
// WASM_KERNEL_LANES.  The sums of a block whose lanes meet an argument the
// fast exponential cannot take (a far particle at a large decay, not-a-number,
// infinity) are computed again by checked, which checks every exponential.
void WasmPairSums(const double* phase, const double* ratio, int32_t nParticles, double decay,
                  int32_t nFirst, int32_t nCount, double* sums, PairSumsKernel checked);

// ComputePeriodicPairSums (PeriodicKernel.h) for images that IsRegular().
void WasmRegularPeriodicSums(const CPeriodicImages& images, int32_t nFirst, int32_t nCount,
                             double* sums);

#endif
