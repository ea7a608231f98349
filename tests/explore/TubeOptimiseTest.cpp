// Optimisation of a tube with cavities given by their impedance, against
// optima known in closed form, and the checks of its settings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "explore/TubeOptimise.h"

namespace {

CTubeCavity Loaded(double position, double q, double qExt, double resonance) {
    CTubeCavity cavity;
    cavity.m_dPosition = position;
    cavity.m_dGap = 0.001;
    cavity.m_bLoaded = true;
    cavity.m_dROverQ = 100.0;
    cavity.m_dQ = q;
    cavity.m_dQExt = qExt;
    cavity.m_dResonance = resonance;
    return cavity;
}

// Two cavities at small signal, the beam of the example tubes.
CTube TwoCavityTube(double outputPosition, double outputResonance) {
    CTube tube;
    tube.m_dFrequency = 3.0e9;
    tube.m_dBeamVoltage = 2000.0;
    tube.m_dBeamCurrent = 0.04;
    tube.m_dBeamRadius = 0.0008;
    tube.m_dTunnelRadius = 0.0012;
    tube.m_nParticles = 32;
    tube.m_nPoints = 30;
    tube.m_nSpaceCharge = SPACE_CHARGE_DISKS;
    CTubeCavity input = Loaded(0.0, 200.0, 400.0, 3.0e9);
    input.m_dDrivePower = 1e-8;
    tube.m_cavities.push_back(input);
    CTubeCavity output = Loaded(outputPosition, 100.0, 150.0, outputResonance);
    output.m_bOutput = true;
    tube.m_cavities.push_back(output);
    return tube;
}

// The small-signal gain of two cavities goes as sin²(k_q·d): largest where
// the output gap lies a quarter reduced plasma wavelength behind the input,
// and, over the output's tuning, where it resonates at the drive.
TEST(TubeOptimise, FindsTheQuarterPlasmaWavelengthAndTheResonance) {
    CTube tube = TwoCavityTube(0.02, 3.0e9);
    CTubeOptimiseSettings settings;
    settings.m_nObjective = TUBE_GAIN;
    settings.m_variables = {{TUBE_VARY_POSITION, 1, 0.01, 0.06}};
    settings.m_nEvaluations = 80;
    ASSERT_EQ(CheckTubeOptimise(tube, settings), "");
    CTubeOptimiseResult result = OptimiseTube(tube, settings);
    const double quarter = DeriveTube(tube).m_dReducedPlasmaWavelength / 4.0;
    EXPECT_NEAR(result.m_best.m_cavities[1].m_dPosition / quarter, 1.0, 0.01);
    EXPECT_GT(result.m_dBest, EvaluateTube(tube, settings));

    tube = TwoCavityTube(quarter, 3.003e9);
    settings.m_variables = {{TUBE_VARY_FREQUENCY, 1, 2.995e9, 3.005e9},
                            {TUBE_VARY_Q, 1, 50.0, 120.0}};
    settings.m_nEvaluations = 150;
    result = OptimiseTube(tube, settings);
    EXPECT_NEAR(result.m_best.m_cavities[1].m_dResonance / 3.0e9, 1.0, 1e-5);
    // The gain grows with the loaded Q at fixed Q_ext: the upper bound.
    EXPECT_NEAR(result.m_best.m_cavities[1].m_dQ, 120.0, 1e-3);
    EXPECT_LE(result.m_nEvaluations, 150);
}

TEST(TubeOptimise, SettingsThatCannotRunAreNamed) {
    const CTube tube = TwoCavityTube(0.03, 3.0e9);
    struct CCase {
        const char* m_name;
        CTubeOptimiseSettings m_settings;
        const char* m_piece;
    };
    CTubeOptimiseSettings bandwidth;
    bandwidth.m_nObjective = TUBE_BANDWIDTH;
    bandwidth.m_variables = {{TUBE_VARY_Q, 1, 50.0, 140.0}};
    CTubeOptimiseSettings none;
    CTubeOptimiseSettings missing;
    missing.m_variables = {{TUBE_VARY_POSITION, 5, 0.0, 1.0}};
    CTubeOptimiseSettings reversed;
    reversed.m_variables = {{TUBE_VARY_FREQUENCY, 1, 3.1e9, 2.9e9}};
    const CCase cases[] = {{"no sweep for the bandwidth", bandwidth, "--frequency-sweep"},
                           {"no variable", none, "ни одной переменной"},
                           {"no such cavity", missing, "резонатор 6: такого резонатора нет"},
                           {"reversed bounds", reversed, "ОТ < ДО"}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        EXPECT_NE(CheckTubeOptimise(tube, c.m_settings).find(c.m_piece), std::string::npos)
            << CheckTubeOptimise(tube, c.m_settings);
    }
    CTubeVariable variable;
    std::string error;
    EXPECT_TRUE(ParseTubeVariable("frequency:2:2.99e9:3.01e9", variable, error));
    EXPECT_EQ(variable.m_nCavity, 1);
    EXPECT_EQ(variable.m_dHigh, 3.01e9);
    EXPECT_FALSE(ParseTubeVariable("width:2:1:2", variable, error));
    EXPECT_FALSE(ParseTubeVariable("q:0:1:2", variable, error));
    EXPECT_FALSE(ParseTubeVariable("q:1:1", variable, error));
}

}  // namespace
