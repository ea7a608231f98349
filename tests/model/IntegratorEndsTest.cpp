// The integrator ends for any finite interval: the step rule's own steps
// wherever they reach the end, a few more that cover the remaining distance
// where they would not.  Each case runs as a test of its own under the time
// budget of this program's tests (tests/model/CMakeLists.txt): a case that
// loops fails by its timeout.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/Calculation.h"
#include "model/RungeKutta.h"
#include "tests/support/RunSupport.h"

namespace {

struct IntervalCase {
    const char* name;
    double z1, z2, hMax;
    int nSteps;  // the steps taken; −1: a few (at most the rule's bound)
};

// The rule's own intervals keep their steps; the others are the ones it
// never finished.
const IntervalCase kIntervals[] = {
    {"OneStep", 2.0, 2.25, 0.25, 1},
    {"UpInSteps", 0.0, 1.0, 0.3, 4},
    {"DownInOneStep", 0.0, -0.5, -0.5, 1},
    {"DownByAStepThenTheRest", 0.0, -1.0, -0.3, 2},
    {"UpWithAStepDownward", 0.0, -1.0, 0.3, 2},
    {"FarUpStepBelowTheSpacing", 1e17, 1e17 + 16.0, 7.9, 1},
    // Never finished before: a downward step that passes the end.
    {"DownStepsThatDoNotDivide", 0.0, -0.5, -0.3, 2},
    {"UpWithANegativeStep", 0.0, 1.0, -0.3, 1},
    // Tubes of −1e11 and beyond: the spacing of doubles is coarser than the
    // stop tolerance, so the one step lands a unit beside the end.
    {"TubeOfMinus1e11", 3 * (-1e11 / 29), 4 * (-1e11 / 29), -1e11 / 29, -1},
    {"TubeOfMinus1e15", 17 * (-1e15 / 29), 18 * (-1e15 / 29), -1e15 / 29, -1},
    {"TubeOfMinus1e300", -1e300 / 29, 2 * (-1e300 / 29), -1e300 / 29, -1},
    {"NearTheLargestDouble", -1.5e308, -1.7e308, -0.2e308, -1},
    {"UpFromFarBelowZero", -1e11, 5.0, 1e11 + 5.0, -1},
};

void PrintTo(const IntervalCase& c, std::ostream* os) {
    *os << c.name;
}

class IntegratorEnds : public testing::TestWithParam<IntervalCase> {};

// dy/dz = 1 for one variable: each step adds its length to y, and the calls
// of the right-hand side count the steps (four each).
TEST_P(IntegratorEnds, AtTheEndOfTheInterval) {
    const IntervalCase& c = GetParam();
    int nCalls = 0;
    double y = 0.0, k = 0.0, y0 = 0.0, acc = 0.0;
    StepRK4(
        [&](const double*, double* derivative) {
            ++nCalls;
            *derivative = 1.0;
        },
        c.z1, c.z2, c.hMax, 1, &y, &k, &y0, &acc);
    ASSERT_EQ(nCalls % 4, 0);
    const int nSteps = nCalls / 4;
    if (c.nSteps >= 0)
        EXPECT_EQ(nSteps, c.nSteps);
    else
        EXPECT_LE(nSteps, 2 + RK4_MAX_FINISHING_STEPS);
    // The steps add up to the interval, to the rounding of z and of y.
    const double length = c.z2 - c.z1;
    const double rounding =
        4 * (std::fabs(c.z1) + std::fabs(c.z2) + std::fabs(length)) * 0x1p-52 + RK4_Z_TOLERANCE;
    EXPECT_NEAR(y, length, rounding);
}

INSTANTIATE_TEST_SUITE_P(Intervals, IntegratorEnds, testing::ValuesIn(kIntervals),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole runs of sets that never finished, on both algorithms: they end with
// every row written.
struct RunCase {
    const char* name;
    std::vector<double> lengths;
    double plasmaFreq;
};

const RunCase kRuns[] = {
    {"BallisticTubeOfMinus1e11", {-1e11}, 0.0},
    {"SpaceChargeTubeOfMinus1e11", {-1e11}, 0.3},
    {"TubeOfMinus1e15", {-1e15}, 0.0},
    {"TubeOfMinus1e300", {-1e300}, 0.0},
    {"DownFarThenBackUp", {-1e11, 2e11 + 3.0}, 0.0},
    {"UpFarThenBackDown", {1e17, -1e17 - 5.0, -2.5}, 0.0},
    {"TwoLargestNegativeTubes", {-1.7e308, -1.7e308}, 0.0},
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class RunEnds : public testing::TestWithParam<RunCase> {};

TEST_P(RunEnds, WithEveryRowWritten) {
    const RunCase& c = GetParam();
    CCalcParams params{};
    SetDefaultParams(params);
    params.m_nResonators = int32_t(c.lengths.size()) + 1;
    params.m_dPlasmaFreq = c.plasmaFreq;
    for (size_t i = 0; i < c.lengths.size(); ++i)
        params.m_adLength[i] = c.lengths[i];
    for (const bool bLiteral : {true, false}) {
        SCOPED_TRACE(bLiteral ? "literal" : "fast");
        CCalcOptions options;
        options.m_bLiteral = bLiteral;
        CNullFrontEnd frontEnd;
        CCalcResults results;
        ASSERT_EQ(RunCalculation(params, results, frontEnd, options),
                  RUN_COMPLETE);
        ASSERT_EQ(results.m_nRows, int32_t(c.lengths.size()) * params.m_nPoints);
        double zEnd = 0.0;
        for (double length : c.lengths)
            zEnd += length;
        EXPECT_EQ(results.m_fZEnd, float(zEnd));
        // Without space charge the finite rows hold the ballistic phases
        // φ0 + v·z of the first tube.
        const int32_t last = params.m_nPoints - 1;
        const float z = results.m_pfZ[last];
        if (c.plasmaFreq == 0.0 && std::isfinite(z)) {
            for (int32_t k = 0; k < params.m_nParticles; ++k) {
                const double v = 1.0 / double(results.m_ppfVelocity[0][k]) - 1.0;
                const double expected = double(results.m_ppfPhase[0][k]) + v * double(z);
                EXPECT_NEAR(results.m_ppfPhase[last][k], expected, 1e-5 * std::fabs(expected) + 1e-5)
                    << "particle " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, RunEnds, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
