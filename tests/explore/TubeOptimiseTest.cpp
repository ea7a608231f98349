// Optimisation of a tube with cavities given by their impedance, against
// optima known in closed form, and the checks of its settings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "explore/TubeOptimise.h"
#include "model/Calculation.h"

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

// A ballistic two-cavity tube given by its gap voltages: a small input
// voltage and the drift where the bunching parameter X = θ0·M1·V1/(2·V0) is
// 1.8412, the first-harmonic maximum of ballistic bunching.
CTube BallisticTube(double outputVoltage, double outputPhase) {
    CTube tube;
    tube.m_dFrequency = 3.0e9;
    tube.m_dBeamVoltage = 2000.0;
    tube.m_dBeamCurrent = 1e-6;  // space charge negligible
    tube.m_dBeamRadius = 0.0008;
    tube.m_dTunnelRadius = 0.0012;
    tube.m_nParticles = 96;
    tube.m_nPoints = 50;
    tube.m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    tube.m_bRelativistic = false;
    CTubeCavity input;
    input.m_dGap = 0.0005;
    input.m_dVoltage = 20.0;
    CTubeCavity output = input;
    output.m_dVoltage = outputVoltage;
    output.m_dPhase = outputPhase;
    output.m_bOutput = true;
    tube.m_cavities = {input, output};
    tube.m_cavities[1].m_dPosition = 1.0;
    const CTubeDerived derived = DeriveTube(tube);
    const double am = derived.m_adModulation[0];
    tube.m_cavities[1].m_dPosition = 2.0 * 1.8412 / am / derived.m_dBetaE;
    return tube;
}

// At X = 1.8412 with an input voltage tending to 0 the best output gap takes
// J1(1.8412) = 0.58 of the beam's energy (M2·V2 → V0); a larger voltage stops
// particles, and such a set is never the result.
TEST(TubeOptimise, EfficiencyOverTheOutputGapReachesTheBallisticLimit) {
    const CTube start = BallisticTube(1000.0, 0.0);
    const double m2 = DeriveTube(start).m_adCoupling[1];
    CTubeOptimiseSettings settings;
    settings.m_nObjective = TUBE_EFFICIENCY;
    CTubeVariable voltage, phase;
    std::string error;
    ASSERT_TRUE(ParseTubeVariable("voltage:2:0:" + std::to_string(1.3 * 2000.0 / m2), voltage,
                                  error)) << error;
    ASSERT_TRUE(ParseTubeVariable("phase:2:0:6.283185307179586", phase, error)) << error;
    settings.m_variables = {voltage, phase};
    settings.m_nEvaluations = 300;
    ASSERT_EQ(CheckTubeOptimise(start, settings), "");
    const CTubeOptimiseResult result = OptimiseTube(start, settings);
    EXPECT_GE(result.m_dBest, 0.57);
    EXPECT_LE(result.m_dBest, std::cyl_bessel_j(1.0, 1.8412) + 1e-3);
    // The best tube run again: its gap stops no particle and gives that efficiency.
    CCalcResults results;
    struct : IProgressSink {
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStatusText(std::string_view) override {}
    } quiet;
    ASSERT_EQ(RunCalculation(TubeToInput(result.m_best), results, quiet), RUN_COMPLETE);
    EXPECT_EQ(results.m_nOutputStopped, 0);
    EXPECT_EQ(results.m_dEfficiency, result.m_dBest);
    // A voltage beyond the optimum stops particles: infeasible, not a figure.
    CTube over = result.m_best;
    over.m_cavities[1].m_dVoltage = 1.3 * 2000.0 / m2;
    EXPECT_TRUE(std::isnan(EvaluateTube(over, settings)));
    FreeResults(results);
}

TEST(TubeOptimise, EfficiencyNeedsAnOutputGapAndVoltagesNeedAVoltageCavity) {
    CTubeOptimiseSettings settings;
    settings.m_nObjective = TUBE_EFFICIENCY;
    settings.m_variables = {{TUBE_VARY_VOLTAGE, 1, 0.0, 100.0}};
    CTube noOutput = BallisticTube(1000.0, 0.0);
    noOutput.m_cavities[1].m_bOutput = false;
    EXPECT_NE(CheckTubeOptimise(noOutput, settings).find("выходного зазора"), std::string::npos);
    EXPECT_NE(CheckTubeOptimise(TwoCavityTube(0.03, 3.0e9), settings).find("заданного напряжением"),
              std::string::npos);
    settings.m_variables = {{TUBE_VARY_VOLTAGE, 1, -5.0, 100.0}};
    EXPECT_NE(CheckTubeOptimise(BallisticTube(1000.0, 0.0), settings).find("не меньше 0"),
              std::string::npos);
}

}  // namespace
