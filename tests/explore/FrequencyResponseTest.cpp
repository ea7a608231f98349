// The frequency response of a tube with cavities given by their impedance:
// the −1 dB bandwidth of a tube whose response is one narrow cavity's, the
// figures of a response, and a sweep that does not depend on its threads.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "explore/FrequencyResponse.h"

namespace {

CTubeCavity Loaded(double position, double rOverQ, double q, double qExt, double resonance) {
    CTubeCavity cavity;
    cavity.m_dPosition = position;
    cavity.m_dGap = 0.001;
    cavity.m_bLoaded = true;
    cavity.m_dROverQ = rOverQ;
    cavity.m_dQ = q;
    cavity.m_dQExt = qExt;
    cavity.m_dResonance = resonance;
    return cavity;
}

// Two cavities: a broad input (Q 20) and a narrow output (Q 2000), so that
// near the band centre the small-signal gain is that of the output's
// Lorentzian, |Z|² ∝ 1/(1 + (2Qδ)²), whose −1 dB width is
// f0/Q·√(10^0.1 − 1).
CTube NarrowOutputTube() {
    CTube tube;
    tube.m_dFrequency = 3.0e9;
    tube.m_dBeamVoltage = 2000.0;
    tube.m_dBeamCurrent = 0.04;
    tube.m_dBeamRadius = 0.0008;
    tube.m_dTunnelRadius = 0.0012;
    tube.m_nParticles = 32;
    tube.m_nPoints = 30;
    tube.m_nSpaceCharge = SPACE_CHARGE_DISKS;
    CTubeCavity input = Loaded(0.0, 100.0, 20.0, 40.0, 3.0e9);
    input.m_dDrivePower = 1e-8;
    tube.m_cavities.push_back(input);
    CTubeCavity output = Loaded(0.03, 100.0, 2000.0, 2500.0, 3.0e9);
    output.m_bOutput = true;
    tube.m_cavities.push_back(output);
    EXPECT_TRUE(CheckTube(tube, nullptr));
    return tube;
}

TEST(FrequencyResponse, BandwidthOfOneNarrowCavityIsItsLorentzianWidth) {
    const CTube tube = NarrowOutputTube();
    std::vector<CFrequencyPoint> points;
    ASSERT_TRUE(SweepFrequency(tube, 2.9985e9, 3.0015e9, 121, 4, points));
    const CResponseFigures figures = AnalyseResponse(points);
    ASSERT_TRUE(figures.m_bValid);
    EXPECT_FALSE(figures.m_bBandOpen);
    const double expected = 3.0e9 / 2000.0 * std::sqrt(std::pow(10.0, 0.1) - 1.0);
    EXPECT_NEAR(figures.m_dBandwidth / expected, 1.0, 0.01) << figures.m_dBandwidth << " Hz";
    EXPECT_NEAR(figures.m_dPeakFrequency, 3.0e9, 3e9 / 2000.0 * 0.05);
}

TEST(FrequencyResponse, SameResultsOnOneThreadAndOnMany) {
    const CTube tube = NarrowOutputTube();
    std::vector<CFrequencyPoint> one;
    std::vector<CFrequencyPoint> many;
    ASSERT_TRUE(SweepFrequency(tube, 2.99e9, 3.01e9, 17, 1, one));
    ASSERT_TRUE(SweepFrequency(tube, 2.99e9, 3.01e9, 17, 5, many));
    ASSERT_EQ(one.size(), 17u);
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].m_dFrequency, many[i].m_dFrequency);
        EXPECT_EQ(one[i].m_dGainDb, many[i].m_dGainDb);
        EXPECT_EQ(one[i].m_dOutputPower, many[i].m_dOutputPower);
    }
    EXPECT_EQ(one.front().m_dFrequency, 2.99e9);
    EXPECT_EQ(one.back().m_dFrequency, 3.01e9);
}

// The figures of a response given point by point: the band's edges are
// interpolated, a band that reaches the end of the sweep is marked open, and
// points without a gain (broken runs) end the band.
TEST(FrequencyResponse, FiguresOfAGivenResponse) {
    const auto make = [](std::vector<double> gains) {
        std::vector<CFrequencyPoint> points;
        for (size_t i = 0; i < gains.size(); ++i) {
            CFrequencyPoint p;
            p.m_dFrequency = 100.0 + 10.0 * double(i);
            p.m_dGainDb = gains[i];
            points.push_back(p);
        }
        return points;
    };
    const double nan = std::nan("");
    CResponseFigures f = AnalyseResponse(make({10.0, 19.0, 20.0, 19.5, 18.0}));
    EXPECT_EQ(f.m_dPeakGainDb, 20.0);
    EXPECT_EQ(f.m_dPeakFrequency, 120.0);
    EXPECT_DOUBLE_EQ(f.m_dLowEdge, 110.0);                        // exactly −1 dB
    EXPECT_DOUBLE_EQ(f.m_dHighEdge, 130.0 + 10.0 * 0.5 / 1.5);    // interpolated
    EXPECT_FALSE(f.m_bBandOpen);
    f = AnalyseResponse(make({20.0, 19.8, 15.0}));
    EXPECT_TRUE(f.m_bBandOpen);
    EXPECT_EQ(f.m_dLowEdge, 100.0);
    f = AnalyseResponse(make({15.0, nan, 20.0, 19.9, nan}));
    EXPECT_EQ(f.m_dLowEdge, 120.0);
    EXPECT_EQ(f.m_dHighEdge, 130.0);
    EXPECT_FALSE(AnalyseResponse(make({nan, nan})).m_bValid);
}

// The progress of a sweep on several threads: the range and the status on
// the caller's thread, then every count of points done once, in order.
TEST(FrequencyResponse, ProgressCountsThePointsDoneOneAtATime) {
    struct CRecord final : IProgressSink {
        void SetRange(int32_t nLow, int32_t nHigh) override { range = {nLow, nHigh}; }
        void SetPos(int32_t nPos) override { positions.push_back(nPos); }
        void SetStatusText(std::string_view text) override { status = text; }
        std::pair<int32_t, int32_t> range{-1, -1};
        std::vector<int32_t> positions;
        std::string status;
    } record;
    std::vector<CFrequencyPoint> points;
    ASSERT_TRUE(SweepFrequency(NarrowOutputTube(), 2.99e9, 3.01e9, 13, 4, points, nullptr, &record));
    EXPECT_EQ(record.range, std::make_pair(0, 13));
    EXPECT_EQ(record.status, STATUS_RUNNING);
    ASSERT_EQ(record.positions.size(), 14u);
    for (int32_t i = 0; i <= 13; ++i)
        EXPECT_EQ(record.positions[size_t(i)], i);
}

// The default range: the drive and every fundamental resonance inside,
// widened by twice the narrowest cavity's f_res/Q on each side.
TEST(FrequencyResponse, DefaultRangeCoversTheResonancesAndTheNarrowestWidth) {
    CTube tube = NarrowOutputTube();
    double low = 0, high = 0;
    DefaultResponseRange(tube, &low, &high);
    EXPECT_EQ(low, 3.0e9 - 2 * 3.0e9 / 2000);
    EXPECT_EQ(high, 3.0e9 + 2 * 3.0e9 / 2000);
    tube.m_cavities[0].m_dResonance = 2.99e9;  // stagger-tuned: the input below the drive
    tube.m_cavities[1].m_dResonance = 3.02e9;
    DefaultResponseRange(tube, &low, &high);
    EXPECT_DOUBLE_EQ(low, 2.99e9 - 2 * 3.02e9 / 2000);
    EXPECT_DOUBLE_EQ(high, 3.02e9 + 2 * 3.02e9 / 2000);
    EXPECT_TRUE(HasFrequencyResponse(tube));
    tube.m_cavities[0].m_dDrivePower = 0;  // no generator: no gain
    EXPECT_FALSE(HasFrequencyResponse(tube));
}

}  // namespace
