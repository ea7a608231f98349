// A particle that the space-charge forces stop inside a drift: every step
// count reports it, at about the same z, and names the last row that is a
// result with enough digits to tell it from its neighbours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/Calculation.h"
#include "tests/support/RunSupport.h"

namespace {

// The defaults with P = 1 and Γ = 1: the slowest particle is brought to rest
// near z = 1.37 of the tube of length 5 (near 0.96 with a relativistic beam
// of γ0 = 1.2).
CCalcResults RunStopping(int32_t nPoints, const CModelSettings& settings, CCalcParams& params) {
    SetDefaultParams(params);
    params.m_dPlasmaFreq = 1.0;
    params.m_dCoulombDecay = 1.0;
    params.m_nPoints = nPoints;
    CCalcInput input;
    input.m_params = params;
    input.m_settings = settings;
    CNullFrontEnd frontEnd;
    CCalcResults results;
    EXPECT_EQ(RunCalculation(input, results, frontEnd), RUN_COMPLETE);
    return results;
}

TEST(StoppedParticles, EveryStepCountReportsTheStopAtTheSameZ) {
    const int32_t kPoints[] = {30, 45, 60, 100, 150, 200, 300, 500, 1000, 2000};
    const double coarsest = 5.0 / (kPoints[0] - 1);
    // The classic beam and a relativistic one.  (With the images of the
    // neighbouring periods the same beam stops no particle: the criterion
    // lives in the row loop, the same for every model.)
    CModelSettings relativistic;
    relativistic.m_bRelativistic = true;
    relativistic.m_dGamma0 = 1.2;
    for (const CModelSettings& settings : {CModelSettings{}, relativistic}) {
        double lowest = HUGE_VAL;
        double highest = -HUGE_VAL;
        for (const int32_t nPoints : kPoints) {
            SCOPED_TRACE(std::to_string(nPoints) + " points, relativistic " +
                         std::to_string(settings.m_bRelativistic));
            CCalcParams params;
            const CCalcResults r = RunStopping(nPoints, settings, params);
            ASSERT_GT(r.m_nFirstBadRow, 0);
            EXPECT_EQ(r.m_nBreakdownCause, BREAKDOWN_SPACE_CHARGE);
            // The last row named valid holds only moving particles.
            const int32_t last = r.m_nFirstBadRow - 1;
            for (int32_t k = 0; k < params.m_nParticles; ++k) {
                ASSERT_GT(r.m_ppfVelocity[last][k], 0.0f) << "particle " << k;
                ASSERT_TRUE(std::isfinite(r.m_ppfPhase[last][k]));
            }
            // From the first row that is no result on, nothing but z is a
            // number: a table, a graph or a summary cannot take a value of a
            // stopped beam for a result.
            for (int32_t row = r.m_nFirstBadRow; row < r.m_nRows; ++row) {
                ASSERT_TRUE(std::isfinite(r.m_pfZ[row])) << "row " << row;
                ASSERT_TRUE(std::isnan(r.m_pfOutputFactor[row])) << "row " << row;
                for (int32_t n = 0; n < params.m_nHarmonics; ++n)
                    ASSERT_TRUE(std::isnan(r.m_ppfHarmonic[row][n])) << "row " << row;
                for (int32_t k = 0; k < params.m_nParticles; ++k) {
                    ASSERT_TRUE(std::isnan(r.m_ppfPhase[row][k])) << "row " << row;
                    ASSERT_TRUE(std::isnan(r.m_ppfVelocity[row][k])) << "row " << row;
                }
            }
            // The message's z names that row and no other.
            const std::string message = DescribeBreakdownRu(r);
            const size_t at = message.find("z = ");
            ASSERT_NE(at, std::string::npos) << message;
            const double z = std::strtod(message.c_str() + at + 4, nullptr);
            const double dz = 5.0 / (nPoints - 1);
            EXPECT_LT(std::fabs(z - r.m_pfZ[last]), 0.5 * dz) << message;
            lowest = std::min(lowest, z);
            highest = std::max(highest, z);
        }
        EXPECT_LT(highest - lowest, coarsest) << "from " << lowest << " to " << highest;
    }
}

}  // namespace
