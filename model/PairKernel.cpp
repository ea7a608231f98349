// Compiled once per instruction set by Highway's foreach_target; the dispatch
// picks the best one the processor has when first called.
//
// The exponential and its table reads: VectorExp-inl.h.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/PairKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
//
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "model/ExpTable.h"
#include "model/PairKernel.h"
#include "model/SimdDispatch.h"
#include "model/WasmKernels.h"

#include "model/VectorExp-inl.h"

HWY_BEFORE_NAMESPACE();
namespace klystron {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// sgn(d)·exp(−decay·|d|) for one j and the lanes' i.  The fast form leaves
// lanes whose argument ExpCore cannot take cleared in valid.
template <bool kExact, class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT PairTerm(DT d, VT phaseJ, VT ratioJ, VT phaseI, VT negDecay, hn::Mask<DT>& valid) {
    const VT dist = hn::Div(hn::Sub(phaseJ, phaseI), ratioJ);
    const VT x = hn::Mul(negDecay, hn::Abs(dist));
    VT e;
    if constexpr (kExact) {
        e = ExpExact(d, x);
    } else {
        e = ExpCore(d, x);
        valid = hn::And(valid, hn::Ge(x, hn::Set(d, EXP_LOWEST)));
    }
    return SignedTerm(d, dist, e);
}

// sum plus the terms of j = j0 … j1 − 1 in order (none of them j = i), the
// table reads of j + 1 and the division of j + 2 under way while j is
// finished: the chain of one term is long (division, table read, polynomial),
// and without the overlap the out-of-order window does not cover it.  Lanes whose argument
// ExpCore cannot take are cleared in valid.
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT SumRangeFast(DT d, const double* phase, const double* ratio, int32_t j0, int32_t j1,
                           VT phaseI, VT negDecay, VT sum, hn::Mask<DT>& valid) {
    if (j0 >= j1)
        return sum;
    const VT lowest = hn::Set(d, EXP_LOWEST);
    const auto argument = [&](int32_t j, VT& dist, VT& x) {
        dist = hn::Div(hn::Sub(hn::Set(d, phase[j]), phaseI), hn::Set(d, ratio[j]));
        x = hn::Mul(negDecay, hn::Abs(dist));
        valid = hn::And(valid, hn::Ge(x, lowest));
    };
    VT dist, x, kShifted, hiScaled, tau;
    // Adds the term of j, starts the table reads of j + 1 (dist1, x1) and moves on to it.
    const auto advance = [&](VT dist1, VT x1) {
        VT k1, hi1, tau1;
        ExpStart(d, x1, k1, hi1, tau1);
        sum = hn::Add(sum, SignedTerm(d, dist, ExpFinish(d, x, kShifted, hiScaled, tau)));
        dist = dist1;
        x = x1;
        kShifted = k1;
        hiScaled = hi1;
        tau = tau1;
    };
    argument(j0, dist, x);
    ExpStart(d, x, kShifted, hiScaled, tau);
    if (j0 + 1 < j1) {
        VT dist1, x1;
        argument(j0 + 1, dist1, x1);
        for (int32_t j = j0 + 2; j < j1; ++j) {
            VT dist2, x2;
            argument(j, dist2, x2);
            advance(dist1, x1);
            dist1 = dist2;
            x1 = x2;
        }
        advance(dist1, x1);
    }
    return hn::Add(sum, SignedTerm(d, dist, ExpFinish(d, x, kShifted, hiScaled, tau)));
}

// The sums of the particles i0 … i0 + Lanes − 1, each over j in index order.
template <bool kExact, class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT SumLanes(DT d, const double* phase, const double* ratio, int32_t nParticles,
                       VT negDecay, int32_t i0, hn::Mask<DT>& valid) {
    const auto nLanes = static_cast<int32_t>(hn::Lanes(d));
    const VT phaseI = hn::LoadU(d, phase + i0);
    VT sum = hn::Zero(d);
    const int32_t jSelfBegin = std::min(i0, nParticles);
    const int32_t jSelfEnd = std::min(i0 + nLanes, nParticles);
    if constexpr (kExact) {
        for (int32_t j = 0; j < jSelfBegin; ++j) {
            sum = hn::Add(sum, PairTerm<kExact>(d, hn::Set(d, phase[j]), hn::Set(d, ratio[j]),
                                                phaseI, negDecay, valid));
        }
    } else {
        sum = SumRangeFast(d, phase, ratio, 0, jSelfBegin, phaseI, negDecay, sum, valid);
    }
    // The lane with i = j has no term (its exponential is not needed either).
    const VT lanes = hn::Iota(d, double(i0));
    for (int32_t j = jSelfBegin; j < jSelfEnd; ++j) {
        const VT term = PairTerm<kExact>(d, hn::Set(d, phase[j]), hn::Set(d, ratio[j]), phaseI,
                                        negDecay, valid);
        sum = hn::Add(sum, hn::IfThenZeroElse(hn::Eq(lanes, hn::Set(d, double(j))), term));
    }
    if constexpr (kExact) {
        for (int32_t j = jSelfEnd; j < nParticles; ++j) {
            sum = hn::Add(sum, PairTerm<kExact>(d, hn::Set(d, phase[j]), hn::Set(d, ratio[j]),
                                                phaseI, negDecay, valid));
        }
    } else {
        sum = SumRangeFast(d, phase, ratio, jSelfEnd, nParticles, phaseI, negDecay, sum, valid);
    }
    return sum;
}

// The sums of i0 … iEnd − 1 in vectors of dt, and what is left in vectors of
// half, a quarter … of its lanes.
template <class DT>
HWY_INLINE void SumsByWidth(DT dt, const double* phase, const double* ratio, int32_t nParticles,
                            double decay, int32_t i0, int32_t iEnd, double* sums) {
    const auto nLanes = static_cast<int32_t>(hn::Lanes(dt));
    const auto negDecay = hn::Set(dt, -decay);
    for (; i0 + nLanes <= iEnd; i0 += nLanes) {
        auto valid = hn::FirstN(dt, hn::Lanes(dt));
        auto sum = SumLanes<false>(dt, phase, ratio, nParticles, negDecay, i0, valid);
        // Rare (far particles at a large decay, not-a-number, infinity): the
        // same sums again with every exponential checked.
        if (HWY_UNLIKELY(!hn::AllTrue(dt, valid)))
            sum = SumLanes<true>(dt, phase, ratio, nParticles, negDecay, i0, valid);
        hn::StoreU(sum, dt, sums + i0);
    }
    if constexpr (hn::MaxLanes(DT()) > 1) {
        if (i0 < iEnd)
            SumsByWidth(hn::Half<DT>(), phase, ratio, nParticles, decay, i0, iEnd, sums);
    }
}

void PairSumsImpl(const double* phase, const double* ratio, int32_t nParticles, double decay,
                  int32_t nFirst, int32_t nCount, double* sums) {
    SumsByWidth(D(), phase, ratio, nParticles, decay, nFirst, nFirst + nCount, sums);
}

void ExpArrayImpl(const double* x, double* y, size_t n) {
    const D d;
    const size_t nLanes = hn::Lanes(d);
    size_t e = 0;
    for (; e + nLanes <= n; e += nLanes)
        hn::StoreU(ExpExact(d, hn::LoadU(d, x + e)), d, y + e);
    if (e < n) {
        HWY_ALIGN double tail[hn::MaxLanes(d)] = {};
        std::copy(x + e, x + n, tail);
        hn::Store(ExpExact(d, hn::Load(d, tail)), d, tail);
        std::copy(tail, tail + (n - e), y + e);
    }
}

int32_t LanesImpl() {
    return static_cast<int32_t>(hn::Lanes(D()));
}

const char* TargetNameImpl() {
    return hwy::TargetName(HWY_TARGET);
}

}  // namespace HWY_NAMESPACE
}  // namespace klystron
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace klystron {
KLYSTRON_SIMD_EXPORT(PairSumsImpl);
KLYSTRON_SIMD_EXPORT(LanesImpl);
KLYSTRON_SIMD_EXPORT(ExpArrayImpl);
KLYSTRON_SIMD_EXPORT(TargetNameImpl);
}  // namespace klystron

void ComputePairSums(const double* phase, const double* ratio, int32_t nParticles, double decay,
                     int32_t nFirst, int32_t nCount, double* sums) {
#if KLYSTRON_WASM_KERNELS
    if (WasmKernelsChosen()) {
        WasmPairSums(phase, ratio, nParticles, decay, nFirst, nCount, sums,
                     &klystron::HWY_STATIC_DISPATCH(PairSumsImpl));
        return;
    }
#endif
    KLYSTRON_SIMD_DISPATCH(klystron::PairSumsImpl)
    (phase, ratio, nParticles, decay, nFirst, nCount, sums);
}

int32_t PairKernelLanes() {
#if KLYSTRON_WASM_KERNELS
    if (WasmKernelsChosen())
        return WASM_KERNEL_LANES;
#endif
    return KLYSTRON_SIMD_DISPATCH(klystron::LanesImpl)();
}

int32_t PairSumsGranule() {
#if KLYSTRON_WASM_KERNELS
    if (WasmKernelsChosen())
        return WASM_KERNEL_LANES;
#endif
    return 1;
}

std::vector<std::string> PairKernelTargets() {
    std::vector<std::string> names;
#if KLYSTRON_WASM_KERNELS
    names.emplace_back(WASM_KERNELS_TARGET);
#endif
    for (int64_t targets = klystron::SimdProcessorTargets() & HWY_TARGETS; targets != 0;
         targets &= targets - 1) {
        names.emplace_back(hwy::TargetName(targets & -targets));  // the best first
    }
    return names;
}

bool UsePairKernelTarget(const std::string& name) {
#if KLYSTRON_WASM_KERNELS
    if (name == WASM_KERNELS_TARGET) {
        klystron::UseSimdTarget(0);
        return true;
    }
#endif
    for (int64_t targets = klystron::SimdProcessorTargets() & HWY_TARGETS; targets != 0;
         targets &= targets - 1) {
        if (name == hwy::TargetName(targets & -targets)) {
            klystron::UseSimdTarget(targets & -targets);
            return true;
        }
    }
    klystron::UseSimdTarget(0);
    return name.empty();
}

void ComputeExpArray(const double* x, double* y, size_t n) {
    KLYSTRON_SIMD_DISPATCH(klystron::ExpArrayImpl)(x, y, n);
}

const char* PairKernelTarget() {
#if KLYSTRON_WASM_KERNELS
    if (WasmKernelsChosen())
        return WASM_KERNELS_TARGET;
#endif
    return KLYSTRON_SIMD_DISPATCH(klystron::TargetNameImpl)();
}
#endif
