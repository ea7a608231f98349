// The fast path of a run against the literal algorithm: the vector
// exponential, the pair sums, the harmonics, the thread pool and whole runs.

#include <gtest/gtest.h>

#if defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/Calculation.h"
#include "model/ExpTable.h"
#include "model/FastStepper.h"
#include "model/Harmonics.h"
#include "model/LiteralStepper.h"
#include "model/PairKernel.h"
#include "model/SimdDispatch.h"
#include "model/ThreadChoice.h"
#include "model/WorkerPool.h"
#include "tests/model/FastTolerance.h"
#include "tests/model/ReferenceModel.h"
#include "tests/support/RunSupport.h"

namespace {

int64_t UlpDistance(double a, double b) {
    const auto ordered = [](double x) {
        const auto bits = std::bit_cast<int64_t>(x);
        return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
    };
    return std::abs(ordered(a) - ordered(b));
}

// Sums of many terms of both signs: a last-bit change of one term moves the
// sum by about a unit in the last place of the largest term, whatever the sum.
// The bound is relative to the largest value of each half of the state.
void ExpectNormwiseClose(const std::vector<double>& got, const std::vector<double>& want) {
    const size_t nHalf = want.size() / 2;
    for (size_t half = 0; half < 2; ++half) {
        double scale = 0.0;
        for (size_t e = half * nHalf; e < (half + 1) * nHalf; ++e) {
            if (std::isfinite(want[e]))
                scale = std::max(scale, std::fabs(want[e]));
        }
        for (size_t e = half * nHalf; e < (half + 1) * nHalf; ++e) {
            if (std::isnan(want[e]) || std::isnan(got[e]) || std::isinf(want[e])) {
                EXPECT_TRUE(std::isnan(got[e]) == std::isnan(want[e]) &&
                            (std::isinf(got[e]) == std::isinf(want[e])))
                    << "element " << e << ": " << got[e] << " instead of " << want[e];
                continue;
            }
            EXPECT_LE(std::fabs(got[e] - want[e]), 16 * 0x1p-52 * scale)
                << "element " << e << ": " << got[e] << " instead of " << want[e];
        }
    }
}

bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

CCalcParams Params(int32_t nParticles, double plasma, double decay) {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = nParticles;
    params.m_dPlasmaFreq = plasma;
    params.m_dCoulombDecay = decay;
    return params;
}

std::vector<double> BunchedState(int32_t nParticles, double spread, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> y(2 * size_t(nParticles));
    for (int32_t k = 0; k < nParticles; ++k) {
        y[k] = spread * k / nParticles + 0.3 * noise(rng);
        y[nParticles + k] = 0.2 * noise(rng);
    }
    return y;
}

// ---------------------------------------------------------------------------
// The exponential.

TEST(ExpTable, MatchesPowersOfTwo) {
    if (std::numeric_limits<long double>::digits < 64)
        GTEST_SKIP() << "needs an extended long double";
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const double hi = std::bit_cast<double>(klystron::EXP2_HI_SHIFTED[i] + (uint64_t(i) << 45));
        const double tau = klystron::EXP2_TAU[i];
        const long double exact = std::exp2(static_cast<long double>(i) / 128);
        EXPECT_EQ(hi, static_cast<double>(exact));
        EXPECT_EQ(std::ldexp(tau, 64), std::nearbyint(std::ldexp(tau, 64)))
            << "a multiple of 2^-64";
        // tau is rounded to 2^-64; long double adds its own 2^-64.
        EXPECT_LE(std::fabs(static_cast<long double>(tau) - (exact - hi) / hi), 0x1p-63L);
    }
}

TEST(VectorExp, SameAsStdExpExceptRareLastBits) {
    std::mt19937_64 rng(20240611);
    // −20·|d| for the distances of a run, and the small arguments of near particles.
    for (const auto& [lo, hi] : {std::pair{-130.0, 0.0}, std::pair{-1.0, 0.0}}) {
        SCOPED_TRACE(std::to_string(lo));
        std::uniform_real_distribution<double> uniform(lo, hi);
        std::vector<double> x(400001);  // not a multiple of the vector width
        for (double& value : x)
            value = uniform(rng);
        std::vector<double> y(x.size());
        ComputeExpArray(x.data(), y.data(), x.size());
        int64_t nDifferent = 0;
        for (size_t e = 0; e < x.size(); ++e) {
            const double expected = std::exp(x[e]);
            if (y[e] != expected) {
                ++nDifferent;
                ASSERT_EQ(UlpDistance(y[e], expected), 1) << "exp(" << x[e] << ")";
            }
        }
        EXPECT_LT(double(nDifferent) / double(x.size()), 0.002) << nDifferent;
    }
}

TEST(VectorExp, EdgesAreStdExpExactly) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> x = {0.0,          -0.0,   -1e-300, -708.0, -708.3, -708.5,
                                   -720.0,       -745.0, -746.,   -1e6,   -inf,   inf,
                                   std::nan(""), 1.0,    709.0,   709.5,  710.0,  -0x1p-1074};
    std::vector<double> y(x.size());
    ComputeExpArray(x.data(), y.data(), x.size());
    for (size_t e = 0; e < x.size(); ++e)
        EXPECT_TRUE(SameDouble(y[e], std::exp(x[e]))) << "exp(" << x[e] << ") = " << y[e];
}

// Every instruction set compiled in, the ones without fused multiply-add
// (which take another way to the exact reduction) included.
TEST(VectorExp, EveryInstructionSetGivesTheSameNumbers) {
    const std::vector<std::string> targets = PairKernelTargets();
    ASSERT_FALSE(targets.empty());
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> uniform(-130.0, 0.0);
    std::vector<double> x(20001);
    for (double& value : x)
        value = uniform(rng);
    x[0] = std::nan("");
    x[1] = -800.0;
    const CCalcParams params = Params(50, 0.7, 3.0);
    const std::vector<double> y = BunchedState(50, 6.283185307179586, 8);
    std::vector<double> literal(y.size());
    ComputeDerivatives(params, y.data(), literal.data());
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(UsePairKernelTarget(target));
        EXPECT_EQ(PairKernelTarget(), target);
        std::vector<double> e(x.size());
        ComputeExpArray(x.data(), e.data(), x.size());
        int64_t nDifferent = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            if (SameDouble(e[k], std::exp(x[k])))
                continue;
            ++nDifferent;
            EXPECT_EQ(UlpDistance(e[k], std::exp(x[k])), 1) << "exp(" << x[k] << ")";
        }
        EXPECT_LT(nDifferent, int64_t(x.size()) / 200);
        CFastStepper fast;
        ASSERT_TRUE(fast.Init(params, fasttolerance::FastWithThreads(2)));
        std::vector<double> got(y.size());
        fast.ComputeDerivatives(y.data(), got.data());
        ExpectNormwiseClose(got, literal);
    }
    UsePairKernelTarget("");
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The dispatch reads CPUID itself; the compiler's run-time check reads the same
// features (and the operating system's register saving) its own way.
TEST(SimdDispatch, ProcessorTargetsAreThoseTheCompilerSees) {
#if defined(__clang__)
    // clang's check knows neither F16C nor LZCNT: CPUID leaf 1, ECX bit 29 and
    // leaf 0x80000001, ECX bit 5.
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool bF16c = __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 29)) != 0;
    const bool bLzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 5)) != 0;
#else
    const bool bF16c = __builtin_cpu_supports("f16c") != 0;
    const bool bLzcnt = __builtin_cpu_supports("lzcnt") != 0;
#endif
#define KLYSTRON_HAS(feature) (__builtin_cpu_supports(feature) != 0)
    const bool bSsse3 = KLYSTRON_HAS("ssse3") && KLYSTRON_HAS("sse3");
    const bool bSse4 = bSsse3 && KLYSTRON_HAS("sse4.1") && KLYSTRON_HAS("sse4.2") &&
                       KLYSTRON_HAS("pclmul") && KLYSTRON_HAS("aes");
    const bool bAvx2 = bSse4 && KLYSTRON_HAS("avx") && KLYSTRON_HAS("avx2") &&
                       KLYSTRON_HAS("fma") && KLYSTRON_HAS("bmi") && KLYSTRON_HAS("bmi2") &&
                       bF16c && bLzcnt;
    const bool bAvx3 = bAvx2 && KLYSTRON_HAS("avx512f") && KLYSTRON_HAS("avx512vl") &&
                       KLYSTRON_HAS("avx512dq") && KLYSTRON_HAS("avx512bw");
#undef KLYSTRON_HAS
    const int64_t targets = klystron::SimdProcessorTargets();
    EXPECT_EQ((targets & HWY_SSSE3) != 0, bSsse3);
    EXPECT_EQ((targets & HWY_SSE4) != 0, bSse4);
    EXPECT_EQ((targets & HWY_AVX2) != 0, bAvx2);
    EXPECT_EQ((targets & HWY_AVX3) != 0, bAvx3);
    EXPECT_NE(targets & HWY_SCALAR, 0);
    // The best compiled one is what the dispatch picks.
    ASSERT_TRUE(UsePairKernelTarget(""));
    EXPECT_EQ(PairKernelTarget(), PairKernelTargets().front());
    EXPECT_FALSE(UsePairKernelTarget("NO_SUCH_SET"));
    EXPECT_EQ(PairKernelTarget(), PairKernelTargets().front());
}
#endif

// ---------------------------------------------------------------------------
// The right-hand side: vector pair sums against the literal ComputeDerivatives.

struct DerivativeCase {
    const char* name;
    int32_t nParticles;
    double decay;
    std::function<void(std::vector<double>&)> change;  // of the state
};

const DerivativeCase kDerivativeCases[] = {
    {"Bunched500", 500, 3.0, [](std::vector<double>&) {}},
    {"OddCount13", 13, 3.0, [](std::vector<double>&) {}},
    {"NoDecay", 37, 0.0, [](std::vector<double>&) {}},
    // Distant particles at the largest decay: arguments below the normal range.
    {"FarApartStrongDecay", 40, 20.0,
     [](std::vector<double>& y) {
         for (size_t k = 0; k < y.size() / 2; ++k)
             y[k] *= 40.0;
     }},
    {"CoincidentParticles", 24, 3.0,
     [](std::vector<double>& y) {
         y[5] = y[4];
         y[17] = y[4];
     }},
    {"NotANumberVelocity", 30, 3.0, [](std::vector<double>& y) { y[30 + 7] = std::nan(""); }},
    {"NotANumberPhase", 30, 3.0, [](std::vector<double>& y) { y[11] = std::nan(""); }},
    {"InfinitePhase", 30, 3.0,
     [](std::vector<double>& y) { y[3] = std::numeric_limits<double>::infinity(); }},
    // 1 + v = 0: the other particles' distances to it are infinite.
    {"InfiniteVelocity", 30, 3.0, [](std::vector<double>& y) { y[30 + 9] = -1.0; }},
};

class FastDerivatives : public testing::TestWithParam<DerivativeCase> {};

TEST_P(FastDerivatives, AreTheLiteralOnesExceptRareLastBits) {
    const DerivativeCase& c = GetParam();
    const CCalcParams params = Params(c.nParticles, 0.7, c.decay);
    std::vector<double> y = BunchedState(c.nParticles, 6.283185307179586, 99);
    c.change(y);
    std::vector<double> expected(y.size());
    ComputeDerivatives(params, y.data(), expected.data());
    for (int32_t nThreads : {1, 3}) {
        SCOPED_TRACE(std::to_string(nThreads) + " threads");
        CFastStepper fast;
        ASSERT_TRUE(fast.Init(params, fasttolerance::FastWithThreads(nThreads)));
        std::vector<double> got(y.size());
        fast.ComputeDerivatives(y.data(), got.data());
        ExpectNormwiseClose(got, expected);
        int32_t nDifferent = 0;
        for (size_t e = 0; e < y.size(); ++e)
            nDifferent += !SameDouble(got[e], expected[e]);
        EXPECT_LE(nDifferent, int32_t(y.size()) / 50);
    }
}

INSTANTIATE_TEST_SUITE_P(States, FastDerivatives, testing::ValuesIn(kDerivativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The kernel's order of operations, one lane at a time: each i sums its terms
// over j in index order, with the exponential ComputeExpArray gives.  Every
// instruction set must give these sums to the bit, however it reads its table
// or overlaps the terms.
std::vector<double> SerialPairSums(const std::vector<double>& phase,
                                   const std::vector<double>& ratio, int32_t nParticles,
                                   double decay) {
    std::vector<double> sums(size_t(nParticles), 0.0);
    for (int32_t i = 0; i < nParticles; ++i) {
        double sum = 0.0;
        for (int32_t j = 0; j < nParticles; ++j) {
            if (j == i)
                continue;
            const double dist = (phase[j] - phase[i]) / ratio[j];
            const double x = -decay * std::fabs(dist);
            double e = 0.0;
            ComputeExpArray(&x, &e, 1);
            sum += dist == 0.0 ? 0.0 : std::copysign(e, dist);
        }
        sums[i] = sum;
    }
    return sums;
}

TEST_P(FastDerivatives, PairSumsAreTheSerialOnesToTheBitOnEveryInstructionSet) {
    const DerivativeCase& c = GetParam();
    std::vector<double> y = BunchedState(c.nParticles, 6.283185307179586, 99);
    c.change(y);
    const int32_t nPadded = PaddedParticleCount(c.nParticles);
    std::vector<double> phase(size_t(nPadded), 0.0);
    std::vector<double> ratio(size_t(nPadded), 1.0);
    for (int32_t k = 0; k < c.nParticles; ++k) {
        phase[k] = y[k];
        ratio[k] = 1.0 + y[c.nParticles + k];
    }
    for (const std::string& target : PairKernelTargets()) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(UsePairKernelTarget(target));
        const std::vector<double> expected = SerialPairSums(phase, ratio, c.nParticles, c.decay);
        // One call for everything, and in pieces as the tasks of the threads
        // take them: whole vectors, and blocks of 1 … 11 particles that end in
        // narrower vectors.
        std::vector<double> whole(static_cast<size_t>(nPadded));
        ComputePairSums(phase.data(), ratio.data(), c.nParticles, c.decay, 0, nPadded,
                        whole.data());
        std::vector<double> pieces(static_cast<size_t>(nPadded));
        for (int32_t i0 = 0; i0 < nPadded; i0 += PairKernelLanes())
            ComputePairSums(phase.data(), ratio.data(), c.nParticles, c.decay, i0,
                            PairKernelLanes(), pieces.data());
        std::vector<double> uneven(static_cast<size_t>(nPadded));
        for (int32_t i0 = 0, n = 1; i0 < c.nParticles; i0 += n, n = n % 11 + 1) {
            ComputePairSums(phase.data(), ratio.data(), c.nParticles, c.decay, i0,
                            std::min(n, c.nParticles - i0), uneven.data());
        }
        for (int32_t i = 0; i < c.nParticles; ++i) {
            EXPECT_TRUE(SameDouble(whole[i], expected[i]))
                << "i = " << i << ": " << whole[i] << " against " << expected[i];
            EXPECT_TRUE(SameDouble(pieces[i], expected[i])) << "i = " << i;
            EXPECT_TRUE(SameDouble(uneven[i], expected[i])) << "i = " << i;
        }
    }
    UsePairKernelTarget("");
}

// ---------------------------------------------------------------------------
// Harmonics: the same doubles as the literal ComputeHarmonics, whatever the
// phases and the number of threads.

TEST(FastHarmonics, TheLiteralAmplitudesToTheLastBit) {
    const int32_t N = 500;
    const int32_t H = 20;
    CCalcParams params = Params(N, 0.3, 3.0);
    params.m_nHarmonics = H;
    // One period, phases drifted far along a long klystron, and a tight bunch.
    for (const auto& [spread, offset] : {std::pair{6.28, 0.0}, std::pair{6.28, 60.0},
                                         std::pair{200.0, 0.0}, std::pair{0.5, 0.0}}) {
        SCOPED_TRACE("spread " + std::to_string(spread) + " offset " + std::to_string(offset));
        std::vector<double> y = BunchedState(N, spread, 5);
        for (int32_t k = 0; k < N; ++k)
            y[k] = std::fabs(y[k] + offset);
        std::vector<double> direct(H);
        double directFactor = 0.0;
        ComputeHarmonics(y.data(), N, H, direct.data(), &directFactor);
        for (int32_t nThreads : {1, 3}) {
            std::vector<double> fastAmplitudes(H);
            double fastFactor = 0.0;
            CFastStepper fast;
            ASSERT_TRUE(fast.Init(params, fasttolerance::FastWithThreads(nThreads)));
            fast.ComputeHarmonics(y.data(), fastAmplitudes.data(), &fastFactor);
            for (int32_t n = 0; n < H; ++n)
                EXPECT_TRUE(SameDouble(fastAmplitudes[n], direct[n])) << "harmonic " << n + 1;
            EXPECT_TRUE(SameDouble(fastFactor, directFactor));
        }
    }
}

// ---------------------------------------------------------------------------
// Whole runs: the largest shape against the literal reference.

CCalcParams NineTubesVariedPhases(int32_t nPoints) {
    CCalcParams params;
    SetDefaultParams(params);
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nHarmonics = 20;
    params.m_nPoints = nPoints;
    params.m_dPlasmaFreq = 0.45;
    params.m_dCoulombDecay = 4.0;
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        params.m_adLength[k] = 1.5 + 0.5 * k;
        params.m_adModulation[k] = 0.05 + 0.01 * k;
        params.m_adPhase[k] = -2.0 + 1.1 * k;
    }
    return params;
}

// Every instruction set and thread count stores the same floats: the tasks'
// blocks, the harmonic sums spread over them and the stolen tasks change no
// order of operations.
TEST(FastRun, NineTubesOf500ParticlesMatchTheReferenceForAnyThreadCount) {
    const CCalcParams params = NineTubesVariedPhases(12);
    const reference::Results expected = reference::Run(params);
    CNullFrontEnd frontEnd;
    CCalcResults first;
    // Every instruction set on one thread and on seven (chunks with
    // remainders), the first one also on two and on all; every run is
    // compared with the first one's store.
    for (const std::string& target : PairKernelTargets()) {
        ASSERT_TRUE(UsePairKernelTarget(target));
        const bool bFirst = target == PairKernelTargets().front();
        for (int32_t nThreads : {1, 7, 2, 0}) {
            if (!bFirst && (nThreads == 2 || nThreads == 0))
                continue;
            SCOPED_TRACE(target + ", " + std::to_string(nThreads) + " threads (0 = all)");
            CCalcResults results;
            RunCalculation(params, results, frontEnd,
                           fasttolerance::FastWithThreads(nThreads));
            ASSERT_EQ(results.m_nRows, expected.nRows);
            EXPECT_EQ(results.m_nFirstBadRow, -1);
            if (first.m_nRows == 0) {
                const fasttolerance::CComparison c =
                    fasttolerance::Compare(params, results, expected);
                EXPECT_EQ(c.nOutside, 0) << c.firstOutside;
                // Rare: a few hundred of more than a hundred thousand values.
                EXPECT_LT(c.nDifferent, c.nValues / 200) << c.nDifferent << " of " << c.nValues;
                first = std::move(results);
            } else {
                EXPECT_TRUE(fasttolerance::SameStore(params, first, results))
                    << "differs from " << PairKernelTargets().front() << " on one thread";
            }
        }
    }
    UsePairKernelTarget("");
}

// ---------------------------------------------------------------------------
// Threads: options, the environment and the pool.

TEST(ThreadCount, ParsedAsWholeNumbersInRange) {
    const std::pair<const char*, int32_t> cases[] = {
        {"1", 1}, {"15", 15}, {"256", 256}, {"0", 0},  {"257", 0}, {"-2", 0},
        {"", 0},  {"3x", 0},  {" 4", 0},    {"4 ", 0}, {"1e3", 0}, {"99999999999", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseThreadCount(text), expected) << '"' << text << '"';
    EXPECT_EQ(ParseThreadCount(nullptr), 0);
}

TEST(ThreadChoice, NeverTheEnvironment) {
    const char* saved = std::getenv("KLYSTRON_THREADS");
    const std::string savedValue = saved ? saved : "";
    unsetenv("KLYSTRON_THREADS");
    const CThreadChoice unset = ChooseRunThreads(500, CCalcOptions{});
    setenv("KLYSTRON_THREADS", "3", 1);
    EXPECT_EQ(ChooseRunThreads(500, CCalcOptions{}).nThreads, unset.nThreads)
        << "the front ends read it, not the model";
    if (saved)
        setenv("KLYSTRON_THREADS", savedValue.c_str(), 1);
    else
        unsetenv("KLYSTRON_THREADS");
}

TEST(ThreadChoice, NoMoreThreadsThanTasks) {
    CFastStepper fast;
    ASSERT_TRUE(fast.Init(Params(12, 0.3, 3.0), fasttolerance::FastWithThreads(8)));
    // 12 particles, padded to 16: tasks of one vector, at least 4 particles.
    EXPECT_EQ(fast.ThreadCount(), 16 / std::max(PairKernelLanes(), 4));
    ASSERT_TRUE(fast.Init(Params(500, 0.3, 3.0), fasttolerance::FastWithThreads(1)));
    EXPECT_EQ(fast.ThreadCount(), 1);
}

TEST(ThreadChoice, AsManyThreadsAsTheWorkOfARoundPaysFor) {
    struct Case {
        int32_t nParticles, nCores;
        double nsPerTerm;
        int32_t nExpected;
    };
    const Case cases[] = {
        {48, 15, 0.51, 1},   // 1.2 µs a round: one thread is fastest
        {96, 15, 0.51, 1},   // 4.7 µs
        {128, 15, 0.51, 3},  // 8.4 µs
        {500, 15, 0.51, 15}, {500, 4, 0.51, 4}, {500, 1, 0.51, 1},
        {48, 15, 2.1, 1},    {128, 15, 2.1, 13},  // a slower instruction set pays sooner
        {12, 256, 0.51, 1},  {1, 15, 0.51, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadsForWork(c.nParticles, c.nCores, c.nsPerTerm), c.nExpected)
            << c.nParticles << " particles, " << c.nCores << " cores, " << c.nsPerTerm << " ns";
    }
}

TEST(ThreadChoice, TheCallersCountStandsAndIsNeverAdapted) {
    CCalcOptions options;
    options.m_nThreads = 7;
    for (int32_t nParticles : {12, 500}) {
        const CThreadChoice choice = ChooseRunThreads(nParticles, options);
        EXPECT_EQ(choice.nThreads, 7);
        EXPECT_FALSE(choice.bAdaptive);
    }
    options.m_nThreads = 0;
    const CThreadChoice small = ChooseRunThreads(48, options);
    EXPECT_EQ(small.nThreads, 1);
    EXPECT_FALSE(small.bAdaptive);
    const CThreadChoice large = ChooseRunThreads(500, options);
    // 500 particles pay for 15 threads on any instruction set.
    EXPECT_GE(large.nThreads, std::min(UsableCores(), 15));
    EXPECT_LE(large.nThreads, UsableCores());
    EXPECT_TRUE(large.bAdaptive);
}

// The trials on a busy machine, fed the time per round of each count: they
// find the best count of a curve and stay there, stay put on a flat one
// (trials must win by a margin), and return to every thread when the machine
// has cores to spare.
TEST(ThreadCountTrials, FindTheFastestCountAndEveryThreadWhenNotBusy) {
    struct CCase {
        const char* name;
        double ns[16];  // by count 1 … 15 (index 0 unused)
        int32_t nStart;
        int32_t nBest;
    };
    const CCase kCases[] = {
        // Reachable from 15 by halving and doubling: 8, 4, 2, 1.
        {"BestAtFour", {0, 2.5, 1.5, 0, 1.0, 0, 0, 0, 2.0, 0, 0, 0, 0, 0, 0, 3.0}, 15, 4},
        {"BestAtOne", {0, 1.0, 1.5, 0, 2.0, 0, 0, 0, 2.5, 0, 0, 0, 0, 0, 0, 3.0}, 15, 1},
        {"BestAtEveryThread", {0, 9.0, 5.0, 0, 3.0, 0, 0, 0, 1.8, 0, 0, 0, 0, 0, 0, 1.0}, 2, 15},
        {"FlatStaysPut", {0, 1.0, 1.0, 0, 1.0, 0, 0, 0, 1.0, 0, 0, 0, 0, 0, 0, 1.0}, 8, 8},
    };
    for (const CCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CThreadCountTrials trials(15, c.nStart);
        for (int32_t nEpoch = 0; nEpoch < 400; ++nEpoch) {
            const int32_t nCount = trials.Count();
            ASSERT_GT(c.ns[nCount], 0.0) << "count " << nCount << " not reachable";
            // A little noise that alternates, as the epochs of a busy machine.
            trials.EndEpoch(c.ns[nCount] * (nEpoch % 3 == 0 ? 1.03 : 0.98), true);
        }
        EXPECT_EQ(trials.Chosen(), c.nBest);
        EXPECT_EQ(trials.EndEpoch(c.ns[trials.Count()], false), 15);
        EXPECT_EQ(trials.Chosen(), 15);
    }
}

struct CountingTasks {
    std::vector<std::atomic<int32_t>> calls;
    explicit CountingTasks(size_t n) : calls(n) {
        for (auto& count : calls)
            count.store(0);
    }
    static void Task(void* context, int32_t nTask) {
        static_cast<CountingTasks*>(context)->calls[size_t(nTask)].fetch_add(1);
    }
};

TEST(WorkerPool, RunsEveryTaskOfEveryRoundOnce) {
    // An adaptive pool changes its active threads every few thousand rounds.
    for (const auto& [nThreads, bAdaptive] :
         {std::pair{1, false}, std::pair{2, false}, std::pair{8, false}, std::pair{2, true},
          std::pair{8, true}}) {
        SCOPED_TRACE(std::to_string(nThreads) + " threads" + (bAdaptive ? ", adaptive" : ""));
        CWorkerPool pool(nThreads, bAdaptive);
        EXPECT_EQ(pool.ThreadCount(), nThreads);
        CountingTasks tasks(64);
        const int32_t nRounds = bAdaptive ? 30000 : 3000;
        for (int32_t round = 0; round < nRounds; ++round) {
            // Rounds of varying size, some after a pause long enough for the
            // workers to fall asleep.
            if (round % 1000 == 999)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pool.Run(1 + round % 64, CountingTasks::Task, &tasks);
        }
        for (int32_t t = 0; t < 64; ++t) {
            int32_t nExpected = 0;
            for (int32_t round = 0; round < nRounds; ++round)
                nExpected += t < 1 + round % 64;
            EXPECT_EQ(tasks.calls[size_t(t)].load(), nExpected) << "task " << t;
        }
    }
}

// Blocks the caller lays out (of unequal sizes, some empty): every task once.
TEST(WorkerPool, RunsUnequalBlocksOfTasksOnce) {
    CWorkerPool pool(4);
    ASSERT_EQ(pool.ActiveCount(), 4);
    const int32_t kEnds[][4] = {{0, 0, 0, 9}, {7, 8, 8, 9}, {1, 2, 3, 9}, {9, 9, 9, 9}};
    CountingTasks tasks(9);
    for (int32_t round = 0; round < 400; ++round)
        pool.Run(9, CountingTasks::Task, &tasks, kEnds[round % 4]);
    for (int32_t t = 0; t < 9; ++t)
        EXPECT_EQ(tasks.calls[size_t(t)].load(), 400) << "task " << t;
}

// Task 0 waits until every other task of the round is done: the other tasks
// of its thread's block must be taken by the other threads.
TEST(WorkerPool, OthersTakeTheTasksOfABusyThreadsBlock) {
    struct Waiting {
        std::atomic<int32_t> nDone{0};
        std::atomic<bool> bTimedOut{false};
        int32_t nTasks = 0;
        static void Task(void* context, int32_t nTask) {
            auto* self = static_cast<Waiting*>(context);
            if (nTask != 0) {
                self->nDone.fetch_add(1);
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (self->nDone.load() < self->nTasks - 1) {
                if (std::chrono::steady_clock::now() > deadline) {
                    self->bTimedOut.store(true);
                    return;
                }
            }
        }
    };
    for (int32_t nThreads : {2, 4, 8}) {
        SCOPED_TRACE(std::to_string(nThreads) + " threads");
        CWorkerPool pool(nThreads);
        for (int32_t nTasks : {nThreads, 3 * nThreads + 1, 64}) {
            Waiting waiting;
            waiting.nTasks = nTasks;
            pool.Run(nTasks, Waiting::Task, &waiting);
            EXPECT_FALSE(waiting.bTimedOut.load()) << nTasks << " tasks";
            EXPECT_EQ(waiting.nDone.load(), nTasks - 1);
        }
    }
}

// Pools that end right after a round, some after their workers fell asleep:
// a worker that meets the end before it sees a new round must still stop.
TEST(WorkerPool, EndsCleanlyAfterShortLives) {
    std::mt19937 rng(11);
    std::atomic<int64_t> nCalls{0};
    int64_t nExpected = 0;
    auto count = [](void* context, int32_t) {
        static_cast<std::atomic<int64_t>*>(context)->fetch_add(1);
    };
    for (int32_t nPool = 0; nPool < 150; ++nPool) {
        CWorkerPool pool(2 + nPool % 7);
        for (int32_t round = 0; round < 1 + nPool % 5; ++round) {
            if (rng() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            const int32_t nTasks = 2 + int32_t(rng() % 40);
            pool.Run(nTasks, count, &nCalls);
            nExpected += nTasks;
        }
    }
    EXPECT_EQ(nCalls.load(), nExpected);
}

}  // namespace
