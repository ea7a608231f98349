// The pair sums with the images of the neighbouring periods (PeriodicKernel.h
// has the closed form and its derivation), compiled once per instruction set by
// Highway's foreach_target and chosen at run time with the one-period kernel.
//
// The scalar functions are the literal model's reference; the vector code does
// the same operations in the same order (no fused multiply-add where the
// scalar code has none), so the two differ only where the vector exponential
// gives another last bit than std::exp.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/PeriodicKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
//
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "model/MathConstants.h"
#include "model/PeriodicKernel.h"
#include "model/PortableMath.h"
#include "model/SimdDispatch.h"
#include "model/TryAllocate.h"
#include "model/WasmKernels.h"

#include "model/VectorExp-inl.h"

#ifndef KLYSTRON_MODEL_PERIODIC_KERNEL_CONSTANTS
#define KLYSTRON_MODEL_PERIODIC_KERNEL_CONSTANTS
namespace klystron::periodic {

// 2π as TWO_PI (MathConstants.h, 0x1.921fb54442d18p+2) + TWO_PI_LO (the rest,
// about 2.4e-16, rounded; what is left is below 6e-33).
constexpr double TWO_PI_LO = 0x1.1a62633145c07p-52;
constexpr double INV_TWO_PI = 0x1.45f306dc9c883p-3;
// TWO_PI as TWO_PI_A + TWO_PI_B with 27 and 21 significant bits: k·TWO_PI_A
// and k·TWO_PI_B are exact for |k| ≤ 2^21, and so is φ − k·TWO_PI_A − k·TWO_PI_B
// (both differences are multiples of 2^-50 below 4), as one fused multiply-add
// gives φ − k·TWO_PI.
constexpr double TWO_PI_A = 0x1.921fb54p+2;
constexpr double TWO_PI_B = 0x1.10b46p-28;
// |φ| up to which the vector reduction runs (k below 2^20).
constexpr double REDUCE_VECTOR_LIMIT = 0x1p20 * TWO_PI;
// |φ| up to which k·TWO_PI is taken off exactly (the error of k stays far below 1/2).
constexpr double REDUCE_EXACT_LIMIT = 0x1p50;

// The kinds of evaluation by A = πg (PeriodicKernel.h).
constexpr double POWER_BELOW = 0.5;
constexpr double EXPONENTIAL_UP_TO = 350.0;

// sinh(√x)/√x = Σ xⁿ/(2n + 1)!, n = 0 … 6; the next term is below 2^-54 for x ≤ 1/4.
constexpr double SINH_SERIES[7] = {1.0,          1.0 / 6,        1.0 / 120,       1.0 / 5040,
                                   1.0 / 362880, 1.0 / 39916800, 1.0 / 6227020800};

// The prepared arrays as the kernels read them.
struct Images {
    const double* reduced;
    const double* rate;
    const double* scale;
    const double* far;
    const double* atZero;
    const int32_t* kind;
    int32_t nParticles;
};

}  // namespace klystron::periodic
#endif

HWY_BEFORE_NAMESPACE();
namespace klystron {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace pk = klystron::periodic;

// sinh(√x)/√x by Horner's rule, a multiplication and an addition a step (the
// scalar form's rounding).
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT SinhSeries(DT d, VT x) {
    VT p = hn::Set(d, pk::SINH_SERIES[6]);
    for (int n = 5; n >= 0; --n)
        p = hn::Add(hn::Mul(p, x), hn::Set(d, pk::SINH_SERIES[n]));
    return p;
}

// The reduced phases of the lanes: the exact φ − k·TWO_PI less k·TWO_PI_LO.
HWY_INLINE V ReducePhases(D d, V phase) {
    const V k = hn::Round(hn::Mul(phase, hn::Set(d, pk::INV_TWO_PI)));
    if (HWY_UNLIKELY(
            !hn::AllTrue(d, hn::Le(hn::Abs(phase), hn::Set(d, pk::REDUCE_VECTOR_LIMIT))))) {
        HWY_ALIGN double lanes[hn::MaxLanes(d)];
        hn::Store(phase, d, lanes);
        for (size_t lane = 0; lane < hn::Lanes(d); ++lane)
            lanes[lane] = ReducePhase(lanes[lane]);
        return hn::Load(d, lanes);
    }
#if HWY_NATIVE_FMA
    const V exact = hn::NegMulAdd(k, hn::Set(d, ::TWO_PI), phase);
#else
    const V exact = hn::Sub(hn::Sub(phase, hn::Mul(k, hn::Set(d, pk::TWO_PI_A))),
                            hn::Mul(k, hn::Set(d, pk::TWO_PI_B)));
#endif
    return hn::Sub(exact, hn::Mul(k, hn::Set(d, pk::TWO_PI_LO)));
}

// The quantities of MakeImageSource for the lanes' particles.
HWY_INLINE void PrepareLanes(D d, V phase, V ratio, V decay, V& reduced, V& rate, V& scale, V& far,
                             V& atZero, V& kind) {
    reduced = ReducePhases(d, phase);
    rate = hn::Div(decay, hn::Abs(ratio));
    const V half = hn::Mul(hn::Set(d, ::PI), rate);
    const V sign = hn::CopySignToAbs(hn::Set(d, 1.0), ratio);
    const M exponential = hn::And(hn::Ge(half, hn::Set(d, pk::POWER_BELOW)),
                                  hn::Le(half, hn::Set(d, pk::EXPONENTIAL_UP_TO)));
    const M power = hn::Lt(half, hn::Set(d, pk::POWER_BELOW));
    // Only the exponential kind uses q; its argument lies in [−700, −1], and
    // the others get 0.
    const V qArgument =
        hn::IfThenElseZero(exponential, hn::Neg(hn::Mul(hn::Set(d, ::TWO_PI), rate)));
    const V q = ExpCore(d, qArgument);
    const V c = hn::Div(hn::Set(d, 1.0), hn::Sub(hn::Set(d, 1.0), q));
    const V w = hn::Mul(q, c);
    V other = hn::Set(d, 1.0);
    if (HWY_UNLIKELY(!hn::AllFalse(d, power))) {
        const V h = hn::Div(hn::Set(d, 1.0),
                            hn::Mul(hn::Set(d, ::PI), SinhSeries(d, hn::Mul(half, half))));
        other = hn::IfThenElse(power, h, other);
    }
    scale = hn::Mul(sign, hn::IfThenElse(exponential, c, other));
    far = hn::IfThenElseZero(exponential, hn::Mul(sign, w));
    atZero = hn::Mul(hn::Zero(d), rate);
    kind = hn::IfThenElse(exponential, hn::Set(d, double(IMAGE_SERIES_EXPONENTIAL)),
                          hn::IfThenElse(power, hn::Set(d, double(IMAGE_SERIES_POWER)),
                                         hn::Set(d, double(IMAGE_SERIES_SEPARATE))));
}

// Returns whether every lane is of the exponential kind with a finite phase.
bool PrepareImpl(const double* phase, const double* ratio, int32_t nParticles, double decay,
                 double* reducedOut, double* rateOut, double* scaleOut, double* farOut,
                 double* atZeroOut, int32_t* kindOut) {
    const D d;
    const auto nLanes = static_cast<int32_t>(hn::Lanes(d));
    const V decayV = hn::Set(d, decay);
    bool bRegular = true;
    for (int32_t j0 = 0; j0 < nParticles; j0 += nLanes) {
        // The last vector takes what is left, padded with a plain particle; the
        // outputs hold whole vectors (PaddedParticleCount).
        const int32_t nUsed = std::min(nLanes, nParticles - j0);
        V phaseV, ratioV;
        if (nUsed == nLanes) {
            phaseV = hn::LoadU(d, phase + j0);
            ratioV = hn::LoadU(d, ratio + j0);
        } else {
            HWY_ALIGN double phaseLanes[hn::MaxLanes(d)];
            HWY_ALIGN double ratioLanes[hn::MaxLanes(d)];
            for (int32_t lane = 0; lane < nLanes; ++lane) {
                phaseLanes[lane] = lane < nUsed ? phase[j0 + lane] : 0.0;
                ratioLanes[lane] = lane < nUsed ? ratio[j0 + lane] : 1.0;
            }
            phaseV = hn::Load(d, phaseLanes);
            ratioV = hn::Load(d, ratioLanes);
        }
        V reduced, rate, scale, far, atZero, kind;
        PrepareLanes(d, phaseV, ratioV, decayV, reduced, rate, scale, far, atZero, kind);
        const M regular = hn::And(hn::Eq(kind, hn::Set(d, double(IMAGE_SERIES_EXPONENTIAL))),
                                  hn::Lt(hn::Abs(reduced), hn::Set(d, 4.0)));
        bRegular =
            bRegular && hn::AllTrue(d, hn::Or(regular, hn::Not(hn::FirstN(d, size_t(nUsed)))));
        // A last vector that is not whole stores its own lanes only: the
        // lanes after it may be another thread's piece (PrepareRange).
        const auto store = [&](V value, double* out) {
            if (nUsed == nLanes) {
                hn::StoreU(value, d, out + j0);
                return;
            }
            HWY_ALIGN double lanes[hn::MaxLanes(d)];
            hn::Store(value, d, lanes);
            std::copy(lanes, lanes + nUsed, out + j0);
        };
        store(reduced, reducedOut);
        store(rate, rateOut);
        store(scale, scaleOut);
        store(far, farOut);
        store(atZero, atZeroOut);
        HWY_ALIGN double kinds[hn::MaxLanes(d)];
        hn::Store(kind, d, kinds);
        for (int32_t lane = 0; lane < nUsed; ++lane)
            kindOut[j0 + lane] = static_cast<int32_t>(kinds[lane]);
    }
    return bRegular;
}

using Images = pk::Images;

// T_ij of the exponential kind for one j and the lanes' i, δ = ρ_j − ρ_i;
// kExact takes every exponential through ExpExact (not-a-number lanes).
template <bool kExact, class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT ExponentialTerm(DT d, VT delta, VT rate, VT scale, VT far) {
    const VT y = hn::Mul(hn::Abs(delta), rate);
    const VT e = kExact ? ExpExact(d, hn::Neg(y)) : ExpCore(d, hn::Neg(y));
    return hn::Sub(hn::Mul(e, scale), hn::Div(far, e));
}

// T_ij of any kind for one j, before its sign and the rule at δ = 0.
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT AnyTerm(DT d, const Images& images, int32_t j, VT delta) {
    const VT rate = hn::Set(d, images.rate[j]);
    const VT scale = hn::Set(d, images.scale[j]);
    switch (images.kind[j]) {
        case IMAGE_SERIES_EXPONENTIAL:
            return ExponentialTerm<true>(d, delta, rate, scale, hn::Set(d, images.far[j]));
        case IMAGE_SERIES_POWER: {
            const VT t = hn::Sub(hn::Set(d, ::PI), hn::Abs(delta));
            const VT s = hn::Mul(rate, t);
            return hn::Mul(hn::Mul(t, SinhSeries(d, hn::Mul(s, s))), scale);
        }
        default: {
            const VT a = hn::Abs(delta);
            const VT nearE = ExpExact(d, hn::Neg(hn::Mul(a, rate)));
            const VT farE = ExpExact(d, hn::Neg(hn::Mul(hn::Sub(hn::Set(d, ::TWO_PI), a), rate)));
            return hn::Mul(hn::Sub(nearE, farE), scale);
        }
    }
}

// The sign of δ on the magnitude, and the value at δ = 0 (0 for the regular
// kind, whose rate is finite).
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT Signed(DT d, VT delta, VT magnitude, VT atZero) {
    const VT signed_ = hn::Xor(magnitude, hn::And(delta, hn::SignBit(d)));
    return hn::IfThenElse(hn::Eq(delta, hn::Zero(d)), atZero, signed_);
}
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT SignedRegular(DT d, VT delta, VT magnitude) {
    return hn::IfThenZeroElse(hn::Eq(delta, hn::Zero(d)),
                              hn::Xor(magnitude, hn::And(delta, hn::SignBit(d))));
}

// The term of j for the lanes' i.
template <bool kRegular, class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT Term(DT d, const Images& images, int32_t j, VT reducedI) {
    const VT delta = hn::Sub(hn::Set(d, images.reduced[j]), reducedI);
    if constexpr (kRegular) {
        return SignedRegular(
            d, delta,
            ExponentialTerm<false>(d, delta, hn::Set(d, images.rate[j]),
                                   hn::Set(d, images.scale[j]), hn::Set(d, images.far[j])));
    } else {
        return Signed(d, delta, AnyTerm(d, images, j, delta), hn::Set(d, images.atZero[j]));
    }
}

// sum plus the regular terms of j = j0 … j1 − 1 in order (none of them j = i),
// the table reads of j + 1 under way while j is finished (as the one-period
// kernel does: the chain of one term is long and the out-of-order window does
// not cover it otherwise).
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT SumRangeRegular(DT d, const Images& images, int32_t j0, int32_t j1, VT reducedI, VT sum) {
    if (j0 >= j1)
        return sum;
    const auto argument = [&](int32_t j, VT& delta, VT& x) {
        delta = hn::Sub(hn::Set(d, images.reduced[j]), reducedI);
        x = hn::Neg(hn::Mul(hn::Abs(delta), hn::Set(d, images.rate[j])));
    };
    const auto finish = [&](int32_t j, VT delta, VT x, VT kShifted, VT hiScaled, VT tau) {
        const VT e = ExpFinish(d, x, kShifted, hiScaled, tau);
        return SignedRegular(d, delta,
                             hn::Sub(hn::Mul(e, hn::Set(d, images.scale[j])),
                                     hn::Div(hn::Set(d, images.far[j]), e)));
    };
    VT delta, x, kShifted, hiScaled, tau;
    argument(j0, delta, x);
    ExpStart(d, x, kShifted, hiScaled, tau);
    for (int32_t j = j0 + 1; j < j1; ++j) {
        VT delta1, x1, k1, hi1, tau1;
        argument(j, delta1, x1);
        ExpStart(d, x1, k1, hi1, tau1);
        sum = hn::Add(sum, finish(j - 1, delta, x, kShifted, hiScaled, tau));
        delta = delta1;
        x = x1;
        kShifted = k1;
        hiScaled = hi1;
        tau = tau1;
    }
    return hn::Add(sum, finish(j1 - 1, delta, x, kShifted, hiScaled, tau));
}

template <bool kRegular, class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT SumLanes(DT d, const Images& images, int32_t i0) {
    const auto nLanes = static_cast<int32_t>(hn::Lanes(d));
    const int32_t nParticles = images.nParticles;
    const VT reducedI = hn::LoadU(d, images.reduced + i0);
    VT sum = hn::Zero(d);
    const int32_t jSelfBegin = std::min(i0, nParticles);
    const int32_t jSelfEnd = std::min(i0 + nLanes, nParticles);
    if constexpr (kRegular) {
        sum = SumRangeRegular(d, images, 0, jSelfBegin, reducedI, sum);
    } else {
        for (int32_t j = 0; j < jSelfBegin; ++j)
            sum = hn::Add(sum, Term<false>(d, images, j, reducedI));
    }
    // The lane with i = j has no term.
    const VT lanes = hn::Iota(d, double(i0));
    for (int32_t j = jSelfBegin; j < jSelfEnd; ++j) {
        sum = hn::Add(sum, hn::IfThenZeroElse(hn::Eq(lanes, hn::Set(d, double(j))),
                                              Term<kRegular>(d, images, j, reducedI)));
    }
    if constexpr (kRegular) {
        sum = SumRangeRegular(d, images, jSelfEnd, nParticles, reducedI, sum);
    } else {
        for (int32_t j = jSelfEnd; j < nParticles; ++j)
            sum = hn::Add(sum, Term<false>(d, images, j, reducedI));
    }
    return sum;
}

// The sums of i0 … iEnd − 1 in vectors of dt, and what is left in vectors of
// half, a quarter … of its lanes (as the one-period kernel).
template <class DT>
HWY_INLINE void PeriodicSumsByWidth(DT dt, const Images& images, bool bRegular, int32_t i0,
                                    int32_t iEnd, double* sums) {
    const auto nLanes = static_cast<int32_t>(hn::Lanes(dt));
    for (; i0 + nLanes <= iEnd; i0 += nLanes) {
        const auto sum =
            bRegular ? SumLanes<true>(dt, images, i0) : SumLanes<false>(dt, images, i0);
        hn::StoreU(sum, dt, sums + i0);
    }
    if constexpr (hn::MaxLanes(DT()) > 1) {
        if (i0 < iEnd)
            PeriodicSumsByWidth(hn::Half<DT>(), images, bRegular, i0, iEnd, sums);
    }
}

void PeriodicSumsImpl(const Images& images, bool bRegular, int32_t nFirst, int32_t nCount,
                      double* sums) {
    PeriodicSumsByWidth(D(), images, bRegular, nFirst, nFirst + nCount, sums);
}

}  // namespace HWY_NAMESPACE
}  // namespace klystron
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace klystron {
KLYSTRON_SIMD_EXPORT(PrepareImpl);
KLYSTRON_SIMD_EXPORT(PeriodicSumsImpl);
}  // namespace klystron

namespace pk = klystron::periodic;

double ReducePhase(double phase) {
    if (std::fabs(phase) <= pk::REDUCE_EXACT_LIMIT) {
        const double k = std::nearbyint(phase * pk::INV_TWO_PI);
        // Exact: the result is a multiple of the unit of φ (or of 2^-50) below 4.
        const double exact = std::fma(-k, ::TWO_PI, phase);
        return exact - k * pk::TWO_PI_LO;
    }
    // Exact too; k·(2π − TWO_PI) is below half a unit of φ.  Not-a-number for ±∞.
    return std::remainder(phase, ::TWO_PI);
}

namespace {

double SinhSeries(double x) {
    double p = pk::SINH_SERIES[6];
    for (int n = 5; n >= 0; --n)
        p = p * x + pk::SINH_SERIES[n];
    return p;
}

}  // namespace

CImageSource MakeImageSource(double phase, double ratio, double decay) {
    CImageSource source;
    source.m_dPhase = ReducePhase(phase);
    const double rate = decay / std::fabs(ratio);
    const double half = ::PI * rate;
    const double sign = std::copysign(1.0, ratio);
    source.m_dRate = rate;
    source.m_dAtZero = 0.0 * rate;
    if (half >= pk::POWER_BELOW && half <= pk::EXPONENTIAL_UP_TO) {
        const double q = portable::Exp(-(::TWO_PI * rate));
        const double c = 1.0 / (1.0 - q);
        source.m_nKind = IMAGE_SERIES_EXPONENTIAL;
        source.m_dScale = sign * c;
        source.m_dFar = sign * (q * c);
    } else if (half < pk::POWER_BELOW) {
        source.m_nKind = IMAGE_SERIES_POWER;
        source.m_dScale = sign * (1.0 / (::PI * SinhSeries(half * half)));
        source.m_dFar = 0.0;
    } else {
        source.m_nKind = IMAGE_SERIES_SEPARATE;
        source.m_dScale = sign;
        source.m_dFar = 0.0;
    }
    return source;
}

double ImageSeriesTerm(const CImageSource& source, double reducedPhaseI) {
    const double delta = source.m_dPhase - reducedPhaseI;
    if (delta == 0.0)
        return source.m_dAtZero;
    const double a = std::fabs(delta);
    double magnitude = 0.0;
    switch (source.m_nKind) {
        case IMAGE_SERIES_EXPONENTIAL: {
            const double e = portable::Exp(-(a * source.m_dRate));
            magnitude = e * source.m_dScale - source.m_dFar / e;
            break;
        }
        case IMAGE_SERIES_POWER: {
            const double t = ::PI - a;
            const double s = source.m_dRate * t;
            magnitude = (t * SinhSeries(s * s)) * source.m_dScale;
            break;
        }
        case IMAGE_SERIES_SEPARATE:
            magnitude =
                (portable::Exp(-(a * source.m_dRate)) - portable::Exp(-((::TWO_PI - a) * source.m_dRate))) *
                source.m_dScale;
            break;
    }
    return std::signbit(delta) ? -magnitude : magnitude;
}

double PeriodicPairTerm(double phaseI, double phaseJ, double ratioJ, double decay) {
    return ImageSeriesTerm(MakeImageSource(phaseJ, ratioJ, decay), ReducePhase(phaseI));
}

CPeriodicImages::CPeriodicImages() = default;
CPeriodicImages::~CPeriodicImages() = default;

bool CPeriodicImages::Allocate(int32_t nParticles) {
    m_storage.reset();
    m_kinds.reset();
    m_nCapacity = 0;
    m_nParticles = 0;
    const auto nPadded = size_t(PaddedParticleCount(std::max(nParticles, 0)));
    m_storage = TryAllocateArray<double>(5 * nPadded);
    m_kinds = TryAllocateArray<int32_t>(nPadded);
    if (!m_storage || !m_kinds) {
        m_storage.reset();
        m_kinds.reset();
        return false;
    }
    m_pdPhase = m_storage.get();
    m_pdRate = m_pdPhase + nPadded;
    m_pdScale = m_pdRate + nPadded;
    m_pdFar = m_pdScale + nPadded;
    m_pdAtZero = m_pdFar + nPadded;
    m_pnKind = m_kinds.get();
    // Padding lanes compute sums that are never read: a plain particle at 0.
    std::fill(m_storage.get(), m_storage.get() + 5 * nPadded, 0.0);
    std::fill(m_pnKind, m_pnKind + nPadded, int32_t{IMAGE_SERIES_EXPONENTIAL});
    m_nCapacity = nParticles;
    return true;
}

void CPeriodicImages::Prepare(const double* phase, const double* ratio, int32_t nParticles,
                              double decay) {
    BeginPrepare(nParticles);
    PrepareRange(phase, ratio, decay, 0, m_nParticles);
}

void CPeriodicImages::BeginPrepare(int32_t nParticles) {
    m_nParticles = std::clamp(nParticles, 0, m_nCapacity);
    m_nIrregular.store(0, std::memory_order_relaxed);
}

void CPeriodicImages::PrepareRange(const double* phase, const double* ratio, double decay,
                                   int32_t nFirst, int32_t nCount) {
    const int32_t nEnd = std::min(nFirst + nCount, m_nParticles);
    if (nFirst >= nEnd)
        return;
    // The outputs from nFirst on, and the particles counted from there.
    const bool bRegular = KLYSTRON_SIMD_DISPATCH(klystron::PrepareImpl)(
        phase + nFirst, ratio + nFirst, nEnd - nFirst, decay, m_pdPhase + nFirst,
        m_pdRate + nFirst, m_pdScale + nFirst, m_pdFar + nFirst, m_pdAtZero + nFirst,
        m_pnKind + nFirst);
    if (!bRegular)
        m_nIrregular.fetch_add(1, std::memory_order_relaxed);
}

void ComputePeriodicPairSums(const CPeriodicImages& images, int32_t nFirst, int32_t nCount,
                             double* sums) {
#if KLYSTRON_WASM_KERNELS
    if (WasmKernelsChosen() && images.IsRegular()) {
        WasmRegularPeriodicSums(images, nFirst, nCount, sums);
        return;
    }
#endif
    const pk::Images arrays{images.Phases(), images.Rates(), images.Scales(),       images.Fars(),
                            images.AtZero(), images.Kinds(), images.ParticleCount()};
    KLYSTRON_SIMD_DISPATCH(klystron::PeriodicSumsImpl)
    (arrays, images.IsRegular(), nFirst, nCount, sums);
}
#endif
