// The WebAssembly SIMD kernels (WasmKernels.h).  Each function here mirrors
// one of VectorExp-inl.h, PairKernel.cpp or PeriodicKernel.cpp operation for
// operation (the forms without fused multiply-add); change them together.
//
// What is different is the work per step of j: a block of kVectors vectors of
// i (two particles each) shares the loads of particle j, and their terms are
// independent chains, so that the two-lane adds and the division keep the
// processor's units busy while a term's long chain (division, table read,
// polynomial) runs.

#include "model/WasmKernels.h"

#if KLYSTRON_WASM_KERNELS

#include <wasm_simd128.h>

#include <algorithm>
#include <cstdint>

#include "model/ExpTable.h"
#include "model/PeriodicKernel.h"

namespace {

using V = v128_t;

inline V Set(double x) {
    return wasm_f64x2_splat(x);
}
inline V Broadcast(const double* p) {
    return wasm_v128_load64_splat(p);
}
inline V Add(V a, V b) {
    return wasm_f64x2_add(a, b);
}
inline V Sub(V a, V b) {
    return wasm_f64x2_sub(a, b);
}
inline V Mul(V a, V b) {
    return wasm_f64x2_mul(a, b);
}
inline V Div(V a, V b) {
    return wasm_f64x2_div(a, b);
}
inline V Zero() {
    return wasm_f64x2_const_splat(0.0);
}

// The constants of the kernels, one vector each.  They are read from memory
// once per call: written as constants, each is built again in a register
// wherever the loop uses it (V8 makes a vector constant of two equal doubles
// with an immediate load, a move and a shuffle, about a third of a term's
// instructions here).  Not const, so that the compiler reads them.
struct alignas(16) CConstantTable {
    double invLn2By128[2];
    double shifter[2];
    double ln2By128HiA[2];
    double ln2By128HiB[2];
    double negLn2By128Lo[2];
    double poly[5][2];
    double lowest[2];
    int64_t index[2];
    int64_t signBit[2];
};

#define KLYSTRON_PAIR(x) \
    { x, x }
CConstantTable g_kernelConstants = {
    KLYSTRON_PAIR(klystron::INV_LN2_BY_128),
    KLYSTRON_PAIR(0x1.8p52),
    KLYSTRON_PAIR(klystron::LN2_BY_128_HI_A),
    KLYSTRON_PAIR(klystron::LN2_BY_128_HI_B),
    KLYSTRON_PAIR(-klystron::LN2_BY_128_LO),
    {KLYSTRON_PAIR(1.0 / 720), KLYSTRON_PAIR(1.0 / 120), KLYSTRON_PAIR(1.0 / 24),
     KLYSTRON_PAIR(1.0 / 6), KLYSTRON_PAIR(0.5)},
    KLYSTRON_PAIR(klystron::EXP_LOWEST),
    KLYSTRON_PAIR(int64_t{127}),
    KLYSTRON_PAIR(INT64_MIN),
};
#undef KLYSTRON_PAIR

struct CConstants {
    V invLn2By128, shifter, ln2By128HiA, ln2By128HiB, negLn2By128Lo;
    V poly[5];
    V lowest, index, signBit;
};

inline CConstants LoadConstants() {
    const CConstantTable& t = g_kernelConstants;
    CConstants c;
    c.invLn2By128 = wasm_v128_load(t.invLn2By128);
    c.shifter = wasm_v128_load(t.shifter);
    c.ln2By128HiA = wasm_v128_load(t.ln2By128HiA);
    c.ln2By128HiB = wasm_v128_load(t.ln2By128HiB);
    c.negLn2By128Lo = wasm_v128_load(t.negLn2By128Lo);
    for (int n = 0; n < 5; ++n)
        c.poly[n] = wasm_v128_load(t.poly[n]);
    c.lowest = wasm_v128_load(t.lowest);
    c.index = wasm_v128_load(t.index);
    c.signBit = wasm_v128_load(t.signBit);
    return c;
}

// ExpStart: k = round(x·128/ln2) in the low bits of kShifted, and the table
// entries for k (hi·2^m in hiScaled), one 16-byte pair read per lane.
struct CExpStart {
    V kShifted;
    V hiScaled;
    V tau;
};

inline V ShiftedK(const CConstants& c, V x) {
    return Add(Mul(x, c.invLn2By128), c.shifter);
}

inline CExpStart ReadTable(const CConstants& c, V kShifted) {
    CExpStart s;
    s.kShifted = kShifted;
    const V index = wasm_v128_and(kShifted, c.index);
    // The low words of the two 64-bit lanes are words 0 and 2.
    const double* pairs = klystron::EXP2_HI_TAU.data();
    const V a0 = wasm_v128_load(pairs + 2 * wasm_i32x4_extract_lane(index, 0));
    const V a1 = wasm_v128_load(pairs + 2 * wasm_i32x4_extract_lane(index, 2));
    const V hi = wasm_i64x2_shuffle(a0, a1, 0, 2);
    s.tau = wasm_i64x2_shuffle(a0, a1, 1, 3);
    s.hiScaled = wasm_i64x2_add(hi, wasm_i64x2_shl(kShifted, 45));
    return s;
}

inline CExpStart ExpStart(const CConstants& c, V x) {
    return ReadTable(c, ShiftedK(c, x));
}

// exp(x) for EXP_LOWEST ≤ x ≤ EXP_HIGHEST from ExpStart's values.
inline V ExpFinish(const CConstants& c, V x, const CExpStart& s) {
    const V k = Sub(s.kShifted, c.shifter);
    const V rHi = Sub(Sub(x, Mul(k, c.ln2By128HiA)), Mul(k, c.ln2By128HiB));
    const V rLo = Mul(k, c.negLn2By128Lo);
    const V r = Add(rHi, rLo);
    V p = c.poly[0];
    for (int n = 1; n < 5; ++n)
        p = Add(Mul(p, r), c.poly[n]);
    const V q = Mul(Mul(r, r), p);
    const V t = Add(rHi, Add(Add(q, rLo), Add(Mul(s.tau, r), s.tau)));
    return Add(Mul(s.hiScaled, t), s.hiScaled);
}

// sgn(dist)·e, 0 where dist = 0 (SignedTerm).
inline V SignedTerm(const CConstants& c, V dist, V e) {
    return wasm_v128_andnot(wasm_v128_or(e, wasm_v128_and(dist, c.signBit)),
                            wasm_f64x2_eq(dist, Zero()));
}

// All ones in the lane of i0, i0 + 1 that is particle j.
inline V SelfLane(int32_t i0, int32_t j) {
    return wasm_i64x2_eq(wasm_i64x2_make(i0, i0 + 1), wasm_i64x2_splat(j));
}

// j per stage of the loops below: the terms of a chunk of j are computed up
// to the exponential's argument for every j first, and finished after.  A
// term is one long chain (division, argument, table read, polynomial); in one
// loop the next terms' instructions wait behind it and the processor's window
// fills, while here each stage's operations are ready when they come.
constexpr int32_t STAGE_CHUNK = 16;

// The exponential kernel's sums of particles i0 … i0 + 2·kVectors − 1; false,
// storing nothing, when a lane met an argument below EXP_LOWEST or not a number.
template <int kVectors>
bool PairBlock(const double* phase, const double* ratio, int32_t nParticles, V negDecay, int32_t i0,
               double* sums) {
    V phaseI[kVectors];
    V sum[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        phaseI[v] = wasm_v128_load(phase + i0 + 2 * v);
        sum[v] = Zero();
    }
    const CConstants c = LoadConstants();
    // The smallest argument of each lane.  With not-a-number in an argument
    // (or in a value it comes from) the lane's sum is not a number either.
    V lowestX = Zero();
    const auto argument = [&](V phaseJ, V ratioJ, V phaseOfI, V& dist, V& x) {
        dist = Div(Sub(phaseJ, phaseOfI), ratioJ);
        x = Mul(negDecay, wasm_f64x2_abs(dist));
        lowestX = wasm_f64x2_pmin(lowestX, x);
    };
    // The terms of j = jBegin … jEnd − 1, none of them a lane's own, in order.
    const auto addTerms = [&](int32_t jBegin, int32_t jEnd) {
        // One record per term, so that a stage addresses its three values
        // from one pointer.
        struct CTerm {
            V dist, x, kShifted;
        } terms[STAGE_CHUNK][kVectors];
        for (int32_t j0 = jBegin; j0 < jEnd; j0 += STAGE_CHUNK) {
            const int32_t n = std::min(STAGE_CHUNK, jEnd - j0);
            for (int32_t m = 0; m < n; ++m) {
                const V phaseJ = Broadcast(phase + j0 + m);
                const V ratioJ = Broadcast(ratio + j0 + m);
                for (int v = 0; v < kVectors; ++v) {
                    CTerm& t = terms[m][v];
                    argument(phaseJ, ratioJ, phaseI[v], t.dist, t.x);
                    t.kShifted = ShiftedK(c, t.x);
                }
            }
            for (int32_t m = 0; m < n; ++m) {
                for (int v = 0; v < kVectors; ++v) {
                    const CTerm& t = terms[m][v];
                    const V e = ExpFinish(c, t.x, ReadTable(c, t.kShifted));
                    sum[v] = Add(sum[v], SignedTerm(c, t.dist, e));
                }
            }
        }
    };
    const int32_t jSelfBegin = std::min(i0, nParticles);
    const int32_t jSelfEnd = std::min(i0 + 2 * kVectors, nParticles);
    addTerms(0, jSelfBegin);
    // The lane with i = j adds nothing (a zero, as the Highway kernel adds).
    for (int32_t j = jSelfBegin; j < jSelfEnd; ++j) {
        const V phaseJ = Broadcast(phase + j);
        const V ratioJ = Broadcast(ratio + j);
        for (int v = 0; v < kVectors; ++v) {
            V dist, x;
            argument(phaseJ, ratioJ, phaseI[v], dist, x);
            const V t = SignedTerm(c, dist, ExpFinish(c, x, ExpStart(c, x)));
            sum[v] = Add(sum[v], wasm_v128_andnot(t, SelfLane(i0 + 2 * v, j)));
        }
    }
    addTerms(jSelfEnd, nParticles);
    V valid = wasm_f64x2_ge(lowestX, c.lowest);
    for (int v = 0; v < kVectors; ++v)
        valid = wasm_v128_and(valid, wasm_f64x2_eq(sum[v], sum[v]));
    if (!wasm_i64x2_all_true(valid)) [[unlikely]]
        return false;
    for (int v = 0; v < kVectors; ++v)
        wasm_v128_store(sums + i0 + 2 * v, sum[v]);
    return true;
}

// The train's term of every regular j for the lanes' i (PeriodicKernel.cpp,
// Term<true>): δ = ρ_j − ρ_i, E = exp(−g|δ|), sgn(δ)·(E·c − w/E), 0 at δ = 0;
// in two parts, the argument and the rest.
inline V RegularArgument(const CConstants& c, V reducedJ, V rateJ, V reducedI, V& delta) {
    delta = Sub(reducedJ, reducedI);
    return wasm_v128_xor(Mul(wasm_f64x2_abs(delta), rateJ), c.signBit);
}

inline V RegularFinish(const CConstants& c, V delta, V x, const CExpStart& s, V scaleJ, V farJ) {
    const V e = ExpFinish(c, x, s);
    const V magnitude = Sub(Mul(e, scaleJ), Div(farJ, e));
    return wasm_v128_andnot(wasm_v128_xor(magnitude, wasm_v128_and(delta, c.signBit)),
                            wasm_f64x2_eq(delta, Zero()));
}

template <int kVectors>
void PeriodicBlock(const CPeriodicImages& images, int32_t i0, double* sums) {
    const double* reduced = images.Phases();
    const double* rate = images.Rates();
    const double* scale = images.Scales();
    const double* far = images.Fars();
    const int32_t nParticles = images.ParticleCount();
    V reducedI[kVectors];
    V sum[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        reducedI[v] = wasm_v128_load(reduced + i0 + 2 * v);
        sum[v] = Zero();
    }
    const CConstants c = LoadConstants();
    // The terms of j = jBegin … jEnd − 1, none of them a lane's own, in order,
    // in stages as PairBlock's.
    const auto addTerms = [&](int32_t jBegin, int32_t jEnd) {
        struct CTerm {
            V delta, x, kShifted;
        } terms[STAGE_CHUNK][kVectors];
        for (int32_t j0 = jBegin; j0 < jEnd; j0 += STAGE_CHUNK) {
            const int32_t n = std::min(STAGE_CHUNK, jEnd - j0);
            for (int32_t m = 0; m < n; ++m) {
                const V reducedJ = Broadcast(reduced + j0 + m);
                const V rateJ = Broadcast(rate + j0 + m);
                for (int v = 0; v < kVectors; ++v) {
                    CTerm& t = terms[m][v];
                    t.x = RegularArgument(c, reducedJ, rateJ, reducedI[v], t.delta);
                    t.kShifted = ShiftedK(c, t.x);
                }
            }
            for (int32_t m = 0; m < n; ++m) {
                const V scaleJ = Broadcast(scale + j0 + m);
                const V farJ = Broadcast(far + j0 + m);
                for (int v = 0; v < kVectors; ++v) {
                    const CTerm& t = terms[m][v];
                    sum[v] = Add(sum[v], RegularFinish(c, t.delta, t.x, ReadTable(c, t.kShifted),
                                                       scaleJ, farJ));
                }
            }
        }
    };
    const int32_t jSelfBegin = std::min(i0, nParticles);
    const int32_t jSelfEnd = std::min(i0 + 2 * kVectors, nParticles);
    addTerms(0, jSelfBegin);
    for (int32_t j = jSelfBegin; j < jSelfEnd; ++j) {
        const V reducedJ = Broadcast(reduced + j);
        const V rateJ = Broadcast(rate + j);
        const V scaleJ = Broadcast(scale + j);
        const V farJ = Broadcast(far + j);
        for (int v = 0; v < kVectors; ++v) {
            V delta;
            const V x = RegularArgument(c, reducedJ, rateJ, reducedI[v], delta);
            const V t = RegularFinish(c, delta, x, ExpStart(c, x), scaleJ, farJ);
            sum[v] = Add(sum[v], wasm_v128_andnot(t, SelfLane(i0 + 2 * v, j)));
        }
    }
    addTerms(jSelfEnd, nParticles);
    for (int v = 0; v < kVectors; ++v)
        wasm_v128_store(sums + i0 + 2 * v, sum[v]);
}

// Vectors of i per block, measured in node 20 on the worst case: one for the
// one-period sums (two came out 25 % slower), two for the train's (one came out
// 20 % slower).
constexpr int PAIR_BLOCK_VECTORS = 1;
constexpr int PERIODIC_BLOCK_VECTORS = 2;

}  // namespace

void WasmPairSums(const double* phase, const double* ratio, int32_t nParticles, double decay,
                  int32_t nFirst, int32_t nCount, double* sums, PairSumsKernel checked) {
    constexpr int32_t nBlock = 2 * PAIR_BLOCK_VECTORS;
    const V negDecay = Set(-decay);
    const int32_t iEnd = nFirst + nCount;
    int32_t i0 = nFirst;
    for (; i0 + nBlock <= iEnd; i0 += nBlock) {
        if (!PairBlock<PAIR_BLOCK_VECTORS>(phase, ratio, nParticles, negDecay, i0, sums))
            checked(phase, ratio, nParticles, decay, i0, nBlock, sums);
    }
    for (; i0 < iEnd; i0 += WASM_KERNEL_LANES) {
        if (!PairBlock<1>(phase, ratio, nParticles, negDecay, i0, sums))
            checked(phase, ratio, nParticles, decay, i0, WASM_KERNEL_LANES, sums);
    }
}

void WasmRegularPeriodicSums(const CPeriodicImages& images, int32_t nFirst, int32_t nCount,
                             double* sums) {
    constexpr int32_t nBlock = 2 * PERIODIC_BLOCK_VECTORS;
    const int32_t iEnd = nFirst + nCount;
    int32_t i0 = nFirst;
    for (; i0 + nBlock <= iEnd; i0 += nBlock)
        PeriodicBlock<PERIODIC_BLOCK_VECTORS>(images, i0, sums);
    for (; i0 < iEnd; i0 += WASM_KERNEL_LANES)
        PeriodicBlock<1>(images, i0, sums);
}

#endif
