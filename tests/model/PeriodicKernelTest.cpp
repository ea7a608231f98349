// The pair sums of a train of bunches: the closed form against the image
// series summed directly, its special values, and the vector kernel of every
// instruction set against the scalar form.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/PairKernel.h"
#include "model/PeriodicKernel.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double PI = 3.141592653589793;

struct CState {
    std::vector<double> phase;  // padded with 0
    std::vector<double> ratio;  // padded with 1
    int32_t nParticles = 0;
};

// Phases spread over spread radians from offset with noise, ratios 1 ± ratioNoise,
// then scaled by ratioScale.
CState MakeState(int32_t nParticles, double offset, double spread, double ratioNoise,
                 double ratioScale, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    CState s;
    s.nParticles = nParticles;
    const auto nPadded = size_t(PaddedParticleCount(nParticles));
    s.phase.assign(nPadded, 0.0);
    s.ratio.assign(nPadded, 1.0);
    for (int32_t k = 0; k < nParticles; ++k) {
        s.phase[k] = offset + spread * k / nParticles + 0.3 * noise(rng);
        s.ratio[k] = ratioScale * (1.0 + ratioNoise * noise(rng));
    }
    return s;
}

// Σ over j ≠ i and m = −M … M of sgn(d)·exp(−Γ|d|), d = (φ_j + 2πm − φ_i)/r_j, in
// long double, the far images first; and the same sum of |terms|.
void DirectSeries(const CState& s, int32_t i, double decay, int32_t nImages, long double& sum,
                  long double& sumAbs) {
    const long double twoPi = 6.283185307179586476925286766559L;
    sum = 0.0L;
    sumAbs = 0.0L;
    for (int32_t j = 0; j < s.nParticles; ++j) {
        if (j == i)
            continue;
        const long double delta = static_cast<long double>(s.phase[j]) - s.phase[i];
        long double term = 0.0L;
        for (int32_t m = -nImages; m <= nImages; ++m) {
            // The far images first.
            const int32_t image = m <= 0 ? m : nImages + 1 - m;
            const long double dist = (delta + twoPi * image) / s.ratio[j];
            if (dist != 0.0L)
                term += std::copysign(std::exp(-decay * std::fabs(dist)), dist);
        }
        sum += term;
        sumAbs += std::fabs(term);
    }
}

std::vector<double> LiteralSums(const CState& s, double decay) {
    std::vector<double> sums(size_t(s.nParticles), 0.0);
    for (int32_t i = 0; i < s.nParticles; ++i) {
        for (int32_t j = 0; j < s.nParticles; ++j) {
            if (j != i)
                sums[i] += PeriodicPairTerm(s.phase[i], s.phase[j], s.ratio[j], decay);
        }
    }
    return sums;
}

// The kernel's sums in one call from images prepared in one pass, and in
// pieces of 1 … 11 particles (whole vectors and narrower ones) from images
// prepared in such pieces, the last first, as the threads' tasks do.
void KernelSums(const CState& s, double decay, std::vector<double>& whole,
                std::vector<double>& pieces) {
    CPeriodicImages images;
    ASSERT_TRUE(images.Allocate(s.nParticles));
    images.Prepare(s.phase.data(), s.ratio.data(), s.nParticles, decay);
    CPeriodicImages inPieces;
    ASSERT_TRUE(inPieces.Allocate(s.nParticles));
    const int32_t nPadded = PaddedParticleCount(s.nParticles);
    std::vector<int32_t> starts;  // pieces of 1, 2, … 11, 1, … particles
    for (int32_t i0 = 0, n = 1; i0 < s.nParticles; i0 += n, n = n % 11 + 1)
        starts.push_back(i0);
    starts.push_back(s.nParticles);
    inPieces.BeginPrepare(s.nParticles);
    for (size_t k = starts.size() - 1; k-- > 0;) {
        inPieces.PrepareRange(s.phase.data(), s.ratio.data(), decay, starts[k],
                              starts[k + 1] - starts[k]);
    }
    EXPECT_EQ(inPieces.IsRegular(), images.IsRegular());
    whole.assign(size_t(nPadded), 0.0);
    pieces.assign(size_t(nPadded), 0.0);
    ComputePeriodicPairSums(images, 0, nPadded, whole.data());
    for (size_t k = 0; k + 1 < starts.size(); ++k)
        ComputePeriodicPairSums(inPieces, starts[k], starts[k + 1] - starts[k], pieces.data());
}

bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

struct CSeriesCase {
    const char* name;
    double decay;
    double offset;
    double spread;
    double ratioNoise;
    double ratioScale;
};

// Every kind of evaluation (A = πΓ/r below 0.5, between, above 350) and the
// states a run reaches: bunched, several periods long, phases far along a
// long klystron, very fast and very slow particles.
const CSeriesCase kSeriesCases[] = {
    {"Bunched", 3.0, 0.0, 6.283185307179586, 0.2, 1.0},
    {"TightBunchStrongDecay", 20.0, 1.0, 0.5, 0.3, 1.0},
    {"WeakDecayPowerAndExponential", 0.1, 0.0, 6.283185307179586, 0.5, 1.0},
    {"ThreePeriodsLong", 3.0, -5.0, 20.0, 0.2, 1.0},
    {"PhasesFarAlong", 6.0, 6.0e4, 6.283185307179586, 0.2, 1.0},
    {"FastParticlesBeyondTheExponentialRange", 20.0, 0.0, 6.283185307179586, 0.5, 0.1},
    {"SlowParticles", 3.0, 0.0, 6.283185307179586, 0.5, 8.0},
};

class PeriodicSeries : public testing::TestWithParam<CSeriesCase> {};

TEST_P(PeriodicSeries, SumsEqualTheDirectlySummedImages) {
    const CSeriesCase& c = GetParam();
    const CState s = MakeState(48, c.offset, c.spread, c.ratioNoise, c.ratioScale, 7);
    const std::vector<double> literal = LiteralSums(s, c.decay);
    std::vector<std::vector<double>> kernels;
    for (const std::string& target : PairKernelTargets()) {
        ASSERT_TRUE(UsePairKernelTarget(target));
        std::vector<double> whole, pieces;
        KernelSums(s, c.decay, whole, pieces);
        kernels.push_back(whole);
    }
    UsePairKernelTarget("");
    for (int32_t i = 0; i < s.nParticles; ++i) {
        long double want = 0.0L, sumAbs = 0.0L;
        DirectSeries(s, i, c.decay, 400, want, sumAbs);
        // Relative to the sum, with the rounding of a sum of N terms of both signs as the floor.
        const double bound = 1e-12 * double(std::fabs(want)) + 1e-15 * double(sumAbs);
        EXPECT_NEAR(literal[i], double(want), bound) << "i = " << i;
        for (size_t t = 0; t < kernels.size(); ++t)
            EXPECT_NEAR(kernels[t][i], double(want), bound)
                << PairKernelTargets()[t] << ", i = " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(States, PeriodicSeries, testing::ValuesIn(kSeriesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Values the series does not give by summing: the limit Γ → 0, δ = 0, the
// changes of evaluation, not-a-number.

TEST(PeriodicTerm, WithoutDecayIsTheLinearLimit) {
    // 1 − 2d/L with d in [0, L): sgn(δ)(1 − |δ|/π) for δ reduced into (−2π, 2π), times sgn(r).
    for (const double ratio : {1.0, 0.3, 7.0, -2.0, INF}) {
        for (const double phaseJ : {0.5, 3.0, -1.0, 6.0, 7.5, -12.0}) {
            SCOPED_TRACE("ratio " + std::to_string(ratio) + " phase " + std::to_string(phaseJ));
            double reduced = std::remainder(phaseJ, 2 * PI);
            const double want = std::copysign(1.0, reduced) * (1.0 - std::fabs(reduced) / PI) *
                                std::copysign(1.0, ratio);
            EXPECT_NEAR(PeriodicPairTerm(0.0, phaseJ, ratio, 0.0), want, 1e-15);
        }
    }
}

TEST(PeriodicTerm, ZeroWhereTheReducedDistanceIsZero) {
    for (const double decay : {0.0, 0.05, 3.0, 20.0}) {
        for (const double ratio : {1.0, 0.01, 100.0}) {
            EXPECT_EQ(PeriodicPairTerm(2.5, 2.5, ratio, decay), 0.0);
            EXPECT_EQ(PeriodicPairTerm(-4.0e4, -4.0e4, ratio, decay), 0.0);
        }
    }
    // The images of i itself add nothing: a state of one particle has no force.
    CState one = MakeState(1, 0.7, 0.0, 0.0, 1.0, 1);
    std::vector<double> whole, pieces;
    KernelSums(one, 3.0, whole, pieces);
    EXPECT_EQ(whole[0], 0.0);
}

TEST(PeriodicTerm, ChangesOfEvaluationJoinUp) {
    // A = πΓ/r on both sides of 0.5 and of 350: the power series and the
    // exponential form, the exponential form and the two exponentials apart,
    // at two neighbouring ratios.
    const double decay = 3.0;
    for (const double halfRate : {0.5, 350.0}) {
        double ratio = PI * decay / halfRate * (1.0 - 1e-13);
        const auto kind = [&](double r) { return MakeImageSource(0.0, r, decay).m_nKind; };
        for (int step = 0; step < 5000 && kind(ratio) == kind(std::nextafter(ratio, INF)); ++step)
            ratio = std::nextafter(ratio, INF);
        const double next = std::nextafter(ratio, INF);
        ASSERT_NE(kind(ratio), kind(next)) << "A " << halfRate;
        for (const double phaseJ : {1e-3, 0.4, 2.0, 3.1, 5.9}) {
            const double before = PeriodicPairTerm(0.0, phaseJ, ratio, decay);
            const double after = PeriodicPairTerm(0.0, phaseJ, next, decay);
            // The step of the ratio itself moves exp(−Γ|δ|/r) by about Γ|δ|/r units;
            // near δ = π, where the two sides cancel, the exponential form is
            // good to a few units of 1 rather than of the value.
            const double exponent = 2.0 * halfRate;
            EXPECT_NEAR(before, after, (1e-14 + exponent * 4e-16) * std::fabs(before) + 4e-16)
                << "A " << halfRate << ", phase " << phaseJ;
        }
    }
}

TEST(PeriodicTerm, NotANumberSpreads) {
    struct {
        const char* what;
        double phase;
        double ratio;
    } const kCases[] = {
        {"phase not a number", NaN, 1.0},
        {"infinite phase", INF, 1.0},
        {"ratio not a number, at the phase of particle 0", 0.0, NaN},
        {"stopped ratio 0 at the phase of particle 0", 0.0, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        CState s = MakeState(20, 0.0, 6.283185307179586, 0.1, 1.0, 3);
        s.phase[0] = 0.0;
        s.phase[7] = c.phase;
        s.ratio[7] = c.ratio;
        for (const double decay : {0.0, 3.0}) {
            if (c.ratio == 0.0 && decay == 0.0)
                continue;
            std::vector<double> whole, pieces;
            KernelSums(s, decay, whole, pieces);
            const std::vector<double> literal = LiteralSums(s, decay);
            for (int32_t i = 0; i < s.nParticles; ++i) {
                // r = 0 puts every image infinitely far: nothing, but 0/0 at δ = 0.
                const bool bNaN = (i != 7 && c.ratio != 0.0) || (c.ratio == 0.0 && i == 0) ||
                                  (i == 7 && !std::isfinite(c.phase));
                EXPECT_EQ(std::isnan(whole[i]), bNaN) << "i = " << i << ", decay " << decay;
                EXPECT_EQ(std::isnan(literal[i]), bNaN) << "i = " << i << ", decay " << decay;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The vector kernel against the scalar form.

struct CKernelCase {
    const char* name;
    double decay;
    double offset;
    double spread;
    double ratioNoise;
    double ratioScale;
    int32_t nParticles;
};

const CKernelCase kKernelCases[] = {
    {"Regular500", 3.0, 0.0, 6.283185307179586, 0.1, 1.0, 500},
    {"Mixed37", 0.15, 0.0, 6.283185307179586, 0.6, 1.0, 37},
    {"NoDecay13", 0.0, 2.0, 6.283185307179586, 0.2, 1.0, 13},
    {"FastAndFar64", 20.0, 1e7, 30.0, 0.9, 0.1, 64},
};

class PeriodicKernel : public testing::TestWithParam<CKernelCase> {};

TEST_P(PeriodicKernel, EveryInstructionSetSumsAsTheScalarForm) {
    const CKernelCase& c = GetParam();
    const CState s = MakeState(c.nParticles, c.offset, c.spread, c.ratioNoise, c.ratioScale, 11);
    std::vector<CImageSource> sources;
    for (int32_t j = 0; j < s.nParticles; ++j)
        sources.push_back(MakeImageSource(s.phase[j], s.ratio[j], c.decay));
    for (const std::string& target : PairKernelTargets()) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(UsePairKernelTarget(target));
        CPeriodicImages images;
        ASSERT_TRUE(images.Allocate(s.nParticles));
        images.Prepare(s.phase.data(), s.ratio.data(), s.nParticles, c.decay);
        for (int32_t j = 0; j < s.nParticles; ++j) {
            // The same reduction and kind; scale and far through the vector exponential.
            EXPECT_TRUE(SameDouble(images.Phases()[j], sources[j].m_dPhase)) << "j = " << j;
            EXPECT_TRUE(SameDouble(images.Rates()[j], sources[j].m_dRate)) << "j = " << j;
            EXPECT_EQ(images.Kinds()[j], sources[j].m_nKind) << "j = " << j;
            EXPECT_NEAR(images.Scales()[j], sources[j].m_dScale,
                        4e-16 * std::fabs(sources[j].m_dScale));
            EXPECT_NEAR(images.Fars()[j], sources[j].m_dFar, 4e-16 * std::fabs(sources[j].m_dFar));
        }
        std::vector<double> whole, pieces;
        KernelSums(s, c.decay, whole, pieces);
        for (int32_t i = 0; i < s.nParticles; ++i) {
            double want = 0.0, scale = 0.0;
            for (int32_t j = 0; j < s.nParticles; ++j) {
                if (j == i)
                    continue;
                const double term = ImageSeriesTerm(sources[j], sources[i].m_dPhase);
                want += term;
                scale += std::fabs(term);
            }
            // A last bit of an exponential moves its term by a unit and the running
            // sum's roundings after it: bounded by units of Σ|T|.
            EXPECT_NEAR(whole[i], want, 4 * 0x1p-52 * scale) << "i = " << i;
            EXPECT_TRUE(SameDouble(pieces[i], whole[i])) << "i = " << i;
        }
    }
    UsePairKernelTarget("");
}

INSTANTIATE_TEST_SUITE_P(States, PeriodicKernel, testing::ValuesIn(kKernelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
