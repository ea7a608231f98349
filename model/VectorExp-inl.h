// The vector exponential of the pair-sum kernels (PairKernel.cpp and its kind),
// included once per instruction set from a file compiled by Highway's
// foreach_target: the code sits in klystron::HWY_NAMESPACE.
//
// The exponential is Tang's table method: x = (128·m + i)·ln2/128 + r with |r| ≤ ln2/256,
// exp(x) = 2^m · 2^(i/128) · exp(r), the table giving 2^(i/128) as hi·(1 + tau) (ExpTable.h)
// and exp(r) − 1 − r a degree-6 Taylor polynomial.  The reduction is exact (x − k·L1 is a
// multiple of 2^-60 below 2^-8, so one fused multiply-add, or the split below, gives it without
// rounding), and the result is assembled as hi + hi·t with one final rounding,
// t = r + (q + r_lo + tau·(1 + r)) below 2^-8.  The error before that rounding stays near 2^-10
// units in the last place, close to the scalar library's own, so the two agree on all but about
// 0.07 % of arguments.  Two table values per lane cost less here than one packed word and its
// decoding (measured on AVX2); they are read as one 16-byte pair per lane rather than
// gathered (about 20 % off the pair sums on Zen 3 with four lanes, 26 % with eight on AVX-512).

// Include guard that flips with each instruction set Highway compiles for.
#if defined(KLYSTRON_MODEL_VECTOR_EXP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KLYSTRON_MODEL_VECTOR_EXP_INL_H_
#undef KLYSTRON_MODEL_VECTOR_EXP_INL_H_
#else
#define KLYSTRON_MODEL_VECTOR_EXP_INL_H_
#endif

#include <hwy/highway.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "model/ExpTable.h"
#include "model/PairKernel.h"
#include "model/PortableMath.h"

HWY_BEFORE_NAMESPACE();
namespace klystron {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<double, PAIR_BLOCK>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

// hi (as the bits of EXP2_HI_SHIFTED) and tau of the table entries index.
// Every lane reads one 16-byte pair and the pairs are sorted into two vectors:
// cheaper than two gathers, which are microcoded on AVX2 of AMD and, on
// AVX-512, take about half the time of the pair sums (0.69 → 0.51 ns a term on
// this machine).  The values are the same either way.
template <class DD, class VI>
HWY_INLINE void ReadTable(DD d, VI index, hn::Vec<DD>& hi, hn::Vec<DD>& tau) {
#if HWY_TARGET != HWY_SCALAR
    constexpr size_t N = hn::MaxLanes(DD());
    if constexpr (N == 2 || N == 4 || N == 8) {
        const hn::RebindToSigned<DD> di;
        HWY_ALIGN int64_t at[N];
        hn::Store(index, di, at);
        const hn::FixedTag<double, 2> d2;
        const double* pairs = klystron::EXP2_HI_TAU.data();
        if constexpr (N == 2) {
            const auto a0 = hn::Load(d2, pairs + 2 * at[0]);
            const auto a1 = hn::Load(d2, pairs + 2 * at[1]);
            hi = hn::InterleaveLower(d, a0, a1);
            tau = hn::InterleaveUpper(d, a0, a1);
        } else if constexpr (N == 4) {
            const auto a0 = hn::Load(d2, pairs + 2 * at[0]);
            const auto a1 = hn::Load(d2, pairs + 2 * at[1]);
            const auto a2 = hn::Load(d2, pairs + 2 * at[2]);
            const auto a3 = hn::Load(d2, pairs + 2 * at[3]);
            const auto c02 = hn::Combine(d, a2, a0);  // h0 t0 | h2 t2
            const auto c13 = hn::Combine(d, a3, a1);  // h1 t1 | h3 t3
            hi = hn::InterleaveLower(d, c02, c13);
            tau = hn::InterleaveUpper(d, c02, c13);
        } else {
            // Interleaving works within 16-byte blocks: pairs 0, 2, 4, 6 go into
            // one vector and 1, 3, 5, 7 into the other, block by block.
            const hn::Half<DD> dh;
            const auto c02 = hn::Combine(dh, hn::Load(d2, pairs + 2 * at[2]),
                                         hn::Load(d2, pairs + 2 * at[0]));
            const auto c13 = hn::Combine(dh, hn::Load(d2, pairs + 2 * at[3]),
                                         hn::Load(d2, pairs + 2 * at[1]));
            const auto c46 = hn::Combine(dh, hn::Load(d2, pairs + 2 * at[6]),
                                         hn::Load(d2, pairs + 2 * at[4]));
            const auto c57 = hn::Combine(dh, hn::Load(d2, pairs + 2 * at[7]),
                                         hn::Load(d2, pairs + 2 * at[5]));
            const auto even = hn::Combine(d, c46, c02);  // h0 t0 | h2 t2 | h4 t4 | h6 t6
            const auto odd = hn::Combine(d, c57, c13);   // h1 t1 | h3 t3 | h5 t5 | h7 t7
            hi = hn::InterleaveLower(d, even, odd);
            tau = hn::InterleaveUpper(d, even, odd);
        }
        return;
    }
#endif
    const hn::RebindToUnsigned<DD> du;
    hi = hn::BitCast(d, hn::GatherIndex(du, klystron::EXP2_HI_SHIFTED, index));
    tau = hn::GatherIndex(d, klystron::EXP2_TAU, index);
}

// The exponential in two halves, so that a loop can read the table for the
// next argument while it finishes this one (the reads are the slow part).
// ExpStart: k = round(x·128/ln2) in the low bits of kShifted (|k| < 2^18),
// and the table entries for k.
// Every function here takes the full vector type D or a narrower one (the
// pair sums' last vectors of a block); a lane's value is the same in any.
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE void ExpStart(DT d, VT x, VT& kShifted, VT& hiScaled, VT& tau) {
    const hn::RebindToSigned<DT> di;
    const hn::RebindToUnsigned<DT> du;
    kShifted = hn::MulAdd(x, hn::Set(d, klystron::INV_LN2_BY_128), hn::Set(d, 0x1.8p52));
    const auto kBits = hn::BitCast(di, kShifted);
    const auto index = hn::And(kBits, hn::Set(di, 127));
    // hi·2^m: the table holds the bits of hi less i << 45, and k << 45 adds
    // i << 45 back and m to the exponent (the rest of k shifts out).
    VT hi;
    ReadTable(d, index, hi, tau);
    hiScaled =
        hn::BitCast(d, hn::Add(hn::BitCast(du, hi), hn::BitCast(du, hn::ShiftLeft<45>(kBits))));
}

// exp(x) from ExpStart's values for EXP_LOWEST ≤ x ≤ EXP_HIGHEST; other
// lanes hold garbage.
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT ExpFinish(DT d, VT x, VT kShifted, VT hiScaled, VT tau) {
    const VT k = hn::Sub(kShifted, hn::Set(d, 0x1.8p52));
#if HWY_NATIVE_FMA
    const VT rHi = hn::NegMulAdd(k, hn::Set(d, klystron::LN2_BY_128_HI), x);
#else
    // L1 split into halves of at most 27 bits: both products are exact.
    const VT rHi = hn::Sub(hn::Sub(x, hn::Mul(k, hn::Set(d, klystron::LN2_BY_128_HI_A))),
                          hn::Mul(k, hn::Set(d, klystron::LN2_BY_128_HI_B)));
#endif
    const VT rLo = hn::Mul(k, hn::Set(d, -klystron::LN2_BY_128_LO));
    const VT r = hn::Add(rHi, rLo);

    // q = exp(r) − 1 − r = r²·(1/2 + r/6 + r²/24 + r³/120 + r⁴/720)
    VT p = hn::Set(d, 1.0 / 720);
    p = hn::MulAdd(p, r, hn::Set(d, 1.0 / 120));
    p = hn::MulAdd(p, r, hn::Set(d, 1.0 / 24));
    p = hn::MulAdd(p, r, hn::Set(d, 1.0 / 6));
    p = hn::MulAdd(p, r, hn::Set(d, 0.5));
    const VT q = hn::Mul(hn::Mul(r, r), p);

    const VT t = hn::Add(rHi, hn::Add(hn::Add(q, rLo), hn::MulAdd(tau, r, tau)));
    return hn::MulAdd(hiScaled, t, hiScaled);
}

// exp(x) for EXP_LOWEST ≤ x ≤ EXP_HIGHEST; other lanes hold garbage.
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT ExpCore(DT d, VT x) {
    VT kShifted, hiScaled, tau;
    ExpStart(d, x, kShifted, hiScaled, tau);
    return ExpFinish(d, x, kShifted, hiScaled, tau);
}

template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE hn::Mask<DT> ExpCoreValid(DT d, VT x) {
    return hn::And(hn::Ge(x, hn::Set(d, EXP_LOWEST)), hn::Le(x, hn::Set(d, EXP_HIGHEST)));
}

// exp(x) for every lane: the scalar exp for the lanes ExpCore cannot take.
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT ExpExact(DT d, VT x) {
    VT y = ExpCore(d, x);
    if (HWY_UNLIKELY(!hn::AllTrue(d, ExpCoreValid(d, x)))) {
        HWY_ALIGN double args[hn::MaxLanes(d)];
        HWY_ALIGN double values[hn::MaxLanes(d)];
        hn::Store(x, d, args);
        hn::Store(y, d, values);
        for (size_t lane = 0; lane < hn::Lanes(d); ++lane) {
            if (!(args[lane] >= EXP_LOWEST && args[lane] <= EXP_HIGHEST))
                values[lane] = portable::Exp(args[lane]);
        }
        y = hn::Load(d, values);
    }
    return y;
}

// e ≥ 0 or not-a-number; d = 0 adds nothing, as sgn(0)·1 does.
template <class DT, class VT = hn::Vec<DT>>
HWY_INLINE VT SignedTerm(DT d, VT dist, VT e) {
    return hn::IfThenZeroElse(hn::Eq(dist, hn::Zero(d)), hn::CopySignToAbs(e, dist));
}

}  // namespace HWY_NAMESPACE
}  // namespace klystron
HWY_AFTER_NAMESPACE();

#endif  // KLYSTRON_MODEL_VECTOR_EXP_INL_H_
