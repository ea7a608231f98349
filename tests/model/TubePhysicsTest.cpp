// A tube in SI units against independent closed forms: the relativistic
// kinematics, the small-signal space-charge wave of the exponential and the
// disk kernels, relativistic ballistic bunching, the output gap's efficiency,
// and the classic model as the non-relativistic limit.  The derivations are in
// docs/physics.md; every expected value here comes from its formula, never
// from an earlier run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Calculation.h"
#include "model/DiskKernel.h"
#include "model/PairKernel.h"
#include "model/TubeDesign.h"
#include "tests/support/RunSupport.h"

namespace {

constexpr double PI = 3.141592653589793;

CCalcResults RunInput(const CCalcInput& input, bool bLiteral = false) {
    CNullFrontEnd frontEnd;
    CCalcResults results;
    CCalcOptions options;
    options.m_bLiteral = bLiteral;
    EXPECT_EQ(RunCalculation(input, results, frontEnd, options),
              RUN_COMPLETE);
    return results;
}

struct CPeak {
    double z;   // relative units of z, from the parabola through three rows
    double i1;  // I_1/I_0 of the parabola's top
};

// The first local maximum of I_1 within the first drift.
CPeak FirstMaximum(const CCalcParams& params, const CCalcResults& r) {
    const double dz = params.m_adLength[0] / (params.m_nPoints - 1);
    for (int32_t row = 1; row + 1 < params.m_nPoints; ++row) {
        const double a = r.m_ppfHarmonic[row - 1][0];
        const double b = r.m_ppfHarmonic[row][0];
        const double c = r.m_ppfHarmonic[row + 1][0];
        if (b >= a && b > c) {
            const double shift = 0.5 * (a - c) / (a - 2 * b + c);
            return {(row + shift) * dz, b - 0.25 * (a - c) * shift};
        }
    }
    ADD_FAILURE() << "no maximum of I1 in the drift";
    return {0.0, 0.0};
}

// A normalised set of one drift with small modulation.
CCalcInput OneDrift(double length, double modulation, double plasma, int32_t nParticles,
                    int32_t nPoints) {
    CCalcInput input;
    SetDefaultParams(input.m_params);
    input.m_params.m_nParticles = nParticles;
    input.m_params.m_nHarmonics = 1;
    input.m_params.m_nPoints = nPoints;
    input.m_params.m_adLength[0] = length;
    input.m_params.m_adModulation[0] = modulation;
    input.m_params.m_dPlasmaFreq = plasma;
    return input;
}

// A two-cavity S-band tube of the given beam voltage, its current chosen for
// a small plasma frequency parameter.
CTube TwoCavityTube(double voltage, double current, double beamRadius, double tunnelRadius) {
    CTube tube;
    tube.m_dFrequency = 3e9;
    tube.m_dBeamVoltage = voltage;
    tube.m_dBeamCurrent = current;
    tube.m_dBeamRadius = beamRadius;
    tube.m_dTunnelRadius = tunnelRadius;
    tube.m_cavities = {CTubeCavity{0.0, 0.002, 0.0, 0.0, false},
                       CTubeCavity{1.0, 0.002, 0.0, 0.0, false}};
    return tube;
}

TEST(TubeKinematics, BeamVelocityAndGammaAgainstTheirDefinitions) {
    // V0 = mc²/e gives γ0 = 2 and β0 = √3/2; 1 kV gives the textbook
    // 1.8755e7 m/s without and 1.8728e7 m/s with the relativistic mass.
    CTube tube = TwoCavityTube(ELECTRON_REST_VOLTS, 1e-3, 1e-3, 2e-3);
    CTubeDerived derived = DeriveTube(tube);
    EXPECT_NEAR(derived.m_dGamma0, 2.0, 1e-15);
    EXPECT_NEAR(derived.m_dBeta0, std::sqrt(3.0) / 2.0, 1e-15);
    tube.m_dBeamVoltage = 1000.0;
    EXPECT_NEAR(DeriveTube(tube).m_dVelocity / 1.8728e7, 1.0, 1e-4);
    tube.m_bRelativistic = false;
    derived = DeriveTube(tube);
    EXPECT_NEAR(derived.m_dVelocity / 1.8755e7, 1.0, 1e-4);
    EXPECT_EQ(derived.m_dGamma0, 1.0);
    EXPECT_NEAR(derived.m_dBetaE, 2 * PI * 3e9 / derived.m_dVelocity, 1e-9);
}

TEST(TubeClosedForms, ZerosOfJ0AgainstThePublishedTable) {
    // Abramowitz & Stegun, table 9.5.
    const double kZeros[] = {2.404825557695773, 5.520078110286311, 8.653727912911012,
                             11.79153443901428, 14.93091770848779};
    for (int n = 1; n <= 5; ++n)
        EXPECT_NEAR(BesselJ0Zero(n), kZeros[n - 1], 1e-13) << "zero " << n;
}

TEST(TubeClosedForms, BranchMihranFactorOfABeamFillingItsTunnel) {
    // a = b: the field outside the beam vanishes, the eigenvalue is T·a = j01
    // and R = 1/√(1 + (j01/u)²).
    for (const double u : {0.5, 1.0, 2.0}) {
        const double expected = 1.0 / std::sqrt(1.0 + std::pow(BesselJ0Zero(1) / u, 2));
        EXPECT_NEAR(BranchMihranReduction(u, u * (1 + 1e-12)), expected, 1e-6) << "u " << u;
    }
}

TEST(TubeClosedForms, GridlessGapCouplingLimits) {
    // A gap of one transit wavelength couples nothing; a thin gap on a thin
    // beam couples 1/I0(βe·b) of the wall's voltage.
    const double betaE = 300.0;
    EXPECT_NEAR(GridlessGapCoupling(betaE, 2 * PI / betaE, 1e-3, 2e-3, 1.0), 0.0, 1e-12);
    EXPECT_NEAR(GridlessGapCoupling(betaE, 0.0, 1e-9, 2e-3, 1.0),
                1.0 / std::cyl_bessel_i(0.0, 0.6), 1e-12);
}

struct CDiskCase {
    double tunnel;  // βe·b
    double ratio;   // b/a
};
const CDiskCase kDiskCases[] = {{0.5, 1.25}, {0.5, 1.5}, {0.5, 2.0}, {1.0, 1.25}, {1.0, 1.5},
                                {1.0, 2.0},  {2.0, 1.25}, {2.0, 1.5}, {2.0, 2.0}};

TEST(DiskKernel, SeriesOfExponentialsSumsToTheBesselClosedForm) {
    // The Fourier–Bessel series (one term per zero of J0) and the closed form
    // with I and K are two derivations of one field.
    for (const CDiskCase& c : kDiskCases) {
        SCOPED_TRACE("βe·b " + std::to_string(c.tunnel) + ", b/a " + std::to_string(c.ratio));
        const CDiskTerms terms = MakeDiskTerms(c.tunnel, 1.0 / c.ratio);
        EXPECT_LT(terms.m_nTerms, MAX_DISK_TERMS);
        const double closed = DiskReductionSquared(c.tunnel / c.ratio, c.tunnel);
        EXPECT_NEAR(DiskTermsReductionSquared(terms) / closed, 1.0, 2 * DISK_TERM_TOLERANCE);
        // The beam's own profile (Branch–Mihran) is above the disk's average.
        const double branchMihran = BranchMihranReduction(c.tunnel / c.ratio, c.tunnel);
        EXPECT_GT(branchMihran, std::sqrt(closed));
    }
}

class DiskSmallSignal : public testing::TestWithParam<CDiskCase> {};

TEST_P(DiskSmallSignal, RunsReductionFactorIsTheClosedForm) {
    // A small-signal run: the first maximum of I1 lies at π/(2·P·R), so the
    // run measures R = π/(2·P·z_max); against the closed form for the
    // uniformly charged disk within 0.5 %.
    const CDiskCase c = GetParam();
    const double plasma = 0.01;
    const double closed = std::sqrt(DiskReductionSquared(c.tunnel / c.ratio, c.tunnel));
    const double zTheory = PI / (2.0 * plasma * closed);
    CCalcInput input = OneDrift(1.3 * zTheory, 2e-4, plasma, 64, 1200);
    input.m_settings.m_nSpaceCharge = SPACE_CHARGE_DISKS;
    input.m_settings.m_dDiskTunnel = c.tunnel;
    input.m_settings.m_dDiskFill = 1.0 / c.ratio;
    const CCalcResults r = RunInput(input);
    const double measured = PI / (2.0 * plasma * FirstMaximum(input.m_params, r).z);
    EXPECT_NEAR(measured / closed, 1.0, 0.005) << "R measured " << measured << ", closed "
                                                << closed;
}

INSTANTIATE_TEST_SUITE_P(Grid, DiskSmallSignal, testing::ValuesIn(kDiskCases));

struct CWaveCase {
    const char* name;
    double voltage;  // V
    double current;  // A
    double beamRadius, tunnelRadius;  // m
    SpaceChargeModel model;
};
const CWaveCase kWaveCases[] = {
    {"exponential_10kV", 10e3, 0.05, 2e-3, 3e-3, SPACE_CHARGE_TRAIN},
    {"disks_10kV", 10e3, 0.05, 2e-3, 3e-3, SPACE_CHARGE_DISKS},
    {"exponential_300kV", 300e3, 5.0, 8e-3, 12e-3, SPACE_CHARGE_TRAIN},
    {"disks_300kV", 300e3, 5.0, 8e-3, 12e-3, SPACE_CHARGE_DISKS},
};

class TubeSmallSignal : public testing::TestWithParam<CWaveCase> {};

TEST_P(TubeSmallSignal, FirstMaximumAtTheQuarterReducedPlasmaWavelength) {
    // λq = 2π·v0·γ0^(3/2)/(R·ωp) from the tube's SI quantities; the run's first
    // maximum of I1, in metres, at λq/4 within 1 %.
    const CWaveCase c = GetParam();
    CTube tube = TwoCavityTube(c.voltage, c.current, c.beamRadius, c.tunnelRadius);
    tube.m_nSpaceCharge = c.model;
    tube.m_nParticles = 64;
    tube.m_nPoints = 1500;
    tube.m_nHarmonics = 1;
    const CTubeDerived first = DeriveTube(tube);
    const double quarter = first.m_dReducedPlasmaWavelength / 4.0;
    tube.m_cavities[1].m_dPosition = 1.4 * quarter;
    // AM 2e-4 at the first gap.
    tube.m_cavities[0].m_dVoltage = 2e-4 * c.voltage / first.m_adCoupling[0];
    CTubeViolation violation;
    ASSERT_TRUE(CheckTube(tube, &violation)) << violation.m_sKey << " " << violation.m_sRange;
    const CCalcInput input = TubeToInput(tube);
    EXPECT_LT(input.m_params.m_dPlasmaFreq, 0.07);
    const CCalcResults r = RunInput(input);
    const double zMetres = FirstMaximum(input.m_params, r).z / first.m_dBetaE;
    EXPECT_NEAR(zMetres / quarter, 1.0, 0.01) << "λq/4 = " << quarter << " m";
}

INSTANTIATE_TEST_SUITE_P(Tubes, TubeSmallSignal, testing::ValuesIn(kWaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RelativisticBallistic, MaximumWhereTheRelativisticBunchingParameterIsTheBesselMaximum) {
    // No space charge: X = θ0·AM/(γ0(γ0 + 1)) and I1/I0 = 2·J1(X), largest at
    // X = 1.8412 with 1.1637.
    const double xMax = 1.8411837813406593;  // first zero of J1'
    const double i1Max = 2.0 * std::cyl_bessel_j(1.0, xMax);
    for (const double kilovolts : {50.0, 200.0, 500.0}) {
        SCOPED_TRACE(std::to_string(kilovolts) + " kV");
        const double gamma0 = 1.0 + kilovolts * 1e3 / ELECTRON_REST_VOLTS;
        const double modulation = 2e-4;
        const double zTheory = xMax * gamma0 * (gamma0 + 1.0) / modulation;
        CCalcInput input = OneDrift(1.6 * zTheory, modulation, 0.0, 96, 2000);
        input.m_settings.m_bRelativistic = true;
        input.m_settings.m_dGamma0 = gamma0;
        const CCalcResults r = RunInput(input);
        const CPeak peak = FirstMaximum(input.m_params, r);
        EXPECT_NEAR(peak.z / zTheory, 1.0, 0.003);
        EXPECT_NEAR(peak.i1, i1Max, 1e-3);
    }
}

TEST(NonRelativisticLimit, OneKilovoltTubeRunsAsItsClassicSet) {
    // With the exponential kernel of one period the tube's run is the classic
    // set's, float for float; the relativistic beam at 1 kV differs from it
    // by the order of V0/(mc²) = 2e-3.
    CTube tube = TwoCavityTube(1e3, 2e-3, 1e-3, 1.5e-3);
    tube.m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    tube.m_bRelativistic = false;
    tube.m_cavities[1].m_dPosition = 0.02;
    tube.m_cavities[0].m_dVoltage = 100.0;
    CTubeViolation violation;
    ASSERT_TRUE(CheckTube(tube, &violation)) << violation.m_sKey << " " << violation.m_sRange;
    CCalcParams classic;
    std::string reason;
    ASSERT_TRUE(TubeToClassicParams(tube, classic, &reason)) << reason;
    CNullFrontEnd frontEnd;
    CCalcResults expected;
    RunCalculation(classic, expected, frontEnd);
    const CCalcResults plain = RunInput(TubeToInput(tube));
    ASSERT_EQ(plain.m_nRows, expected.m_nRows);
    for (int32_t row = 0; row < plain.m_nRows; ++row) {
        EXPECT_EQ(plain.m_pfZ[row], expected.m_pfZ[row]);
        for (int32_t k = 0; k < classic.m_nParticles; ++k) {
            ASSERT_EQ(plain.m_ppfPhase[row][k], expected.m_ppfPhase[row][k]);
            ASSERT_EQ(plain.m_ppfVelocity[row][k], expected.m_ppfVelocity[row][k]);
        }
        for (int32_t n = 0; n < classic.m_nHarmonics; ++n)
            ASSERT_EQ(plain.m_ppfHarmonic[row][n], expected.m_ppfHarmonic[row][n]);
    }

    tube.m_bRelativistic = true;
    EXPECT_FALSE(TubeToClassicParams(tube, classic, &reason));
    EXPECT_NE(reason.find("relativistic"), std::string::npos);
    const CCalcResults relativistic = RunInput(TubeToInput(tube));
    double largest = 0.0;
    for (int32_t row = 0; row < plain.m_nRows; ++row) {
        const double a = relativistic.m_ppfHarmonic[row][0];
        const double b = expected.m_ppfHarmonic[row][0];
        if (b > 0.05)
            largest = std::max(largest, std::fabs(a / b - 1.0));
    }
    EXPECT_LT(largest, 2e-3);
    EXPECT_GT(largest, 0.0);
}

TEST(OutputGap, EfficiencyOfBallisticBunchingIsTheFirstHarmonicTimesTheGapAM) {
    // At the first maximum X = 1.8412 the bunch centre lies at φ = π, so the
    // gap of phase π/2 extracts AM2·J1(X) = AM2·|I1|/(2·I0); with AM2 → 1 the
    // classical limit 0.58 of a two-cavity klystron.
    const double xMax = 1.8411837813406593;
    const double modulation = 1e-3;
    for (const double outputAM : {0.3, 0.7, 0.99}) {
        SCOPED_TRACE("output AM " + std::to_string(outputAM));
        CCalcInput input = OneDrift(2.0 * xMax / modulation, modulation, 0.0, 96, 30);
        input.m_settings.m_bOutputGap = true;
        input.m_settings.m_dOutputModulation = outputAM;
        input.m_settings.m_dOutputPhase = PI / 2;
        const CCalcResults r = RunInput(input);
        const double i1 = r.m_ppfHarmonic[r.m_nRows - 1][0];
        EXPECT_NEAR(r.m_dEfficiency / (outputAM * i1 / 2.0), 1.0, 0.01);
        EXPECT_NEAR(r.m_dEfficiency, outputAM * std::cyl_bessel_j(1.0, xMax), 2e-3);
        EXPECT_EQ(r.m_nOutputStopped, 0);
        if (outputAM > 0.9) {
            EXPECT_GE(r.m_dEfficiency, 0.57);
        }
    }
    // A gap that takes more than a particle's kinetic energy stops it.
    CCalcInput input = OneDrift(2.0 * xMax / modulation, modulation, 0.0, 96, 30);
    input.m_settings.m_bOutputGap = true;
    input.m_settings.m_dOutputModulation = 1.05;
    input.m_settings.m_dOutputPhase = PI / 2;
    const CCalcResults r = RunInput(input);
    EXPECT_GT(r.m_nOutputStopped, 0);
    EXPECT_TRUE(std::isnan(r.m_dEfficiency)) << r.m_dEfficiency;
    EXPECT_NE(DescribeOutputGapRu(input.m_params, r).find("Выходной резонатор 2"),
              std::string::npos);
    // A beam stopped in the drift reaches the gap as no result: no efficiency
    // either, though the gap itself would stop nothing.
    input.m_params.m_adLength[0] = 5.0;
    input.m_params.m_adModulation[0] = 0.4;
    input.m_params.m_dPlasmaFreq = 1.0;
    input.m_params.m_dCoulombDecay = 1.0;
    input.m_settings.m_dOutputModulation = 0.2;
    const CCalcResults stopped = RunInput(input);
    ASSERT_GE(stopped.m_nFirstBadRow, 0);
    EXPECT_EQ(stopped.m_nOutputStopped, 0);
    EXPECT_TRUE(std::isnan(stopped.m_dEfficiency)) << stopped.m_dEfficiency;
}

TEST(DiskKernel, FastStepperOnEveryInstructionSetAsTheLiteralOne) {
    // The disks with a relativistic beam: every instruction set gives the
    // same floats, and they are the literal stepper's up to the rare last bit
    // of the vector exponential.
    CCalcInput input = OneDrift(30.0, 0.5, 0.4, 37, 40);
    input.m_params.m_nHarmonics = 3;
    input.m_settings.m_nSpaceCharge = SPACE_CHARGE_DISKS;
    input.m_settings.m_dDiskTunnel = 0.8;
    input.m_settings.m_dDiskFill = 0.6;
    input.m_settings.m_bRelativistic = true;
    input.m_settings.m_dGamma0 = 1.4;
    const CCalcResults literal = RunInput(input, true);
    std::vector<float> first;
    for (const std::string& target : PairKernelTargets()) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(UsePairKernelTarget(target));
        const CCalcResults fast = RunInput(input);
        std::vector<float> values;
        for (int32_t row = 0; row < fast.m_nRows; ++row) {
            for (int32_t k = 0; k < input.m_params.m_nParticles; ++k) {
                values.push_back(fast.m_ppfPhase[row][k]);
                values.push_back(fast.m_ppfVelocity[row][k]);
                EXPECT_NEAR(fast.m_ppfVelocity[row][k], literal.m_ppfVelocity[row][k], 1e-5);
            }
            values.push_back(fast.m_ppfHarmonic[row][0]);
        }
        if (first.empty())
            first = values;
        else
            EXPECT_EQ(values, first);
    }
    ASSERT_TRUE(UsePairKernelTarget(""));
}

struct CTubeErrorCase {
    const char* name;
    void (*change)(CTube&);
    const char* key;
    const char* unit;
};
const CTubeErrorCase kTubeErrors[] = {
    {"frequency", [](CTube& t) { t.m_dFrequency = 0.0; }, "frequency", "Hz"},
    {"tunnel_narrower_than_beam", [](CTube& t) { t.m_dTunnelRadius = 0.5e-3; }, "tunnel.radius",
     "m"},
    {"cavities_out_of_order", [](CTube& t) { t.m_cavities[1].m_dPosition = -0.1; },
     "cavity[2].position", "m"},
    {"input_gap_too_strong", [](CTube& t) { t.m_cavities[0].m_dVoltage = 2e4; },
     "cavity[1].voltage", "V"},
    {"gap_of_a_transit_angle_of_2pi_or_more", [](CTube& t) { t.m_cavities[1].m_dGap = 0.05; },
     "cavity[2].gap", "m"},
    {"frequency_beyond_the_range_of_the_bessel_functions",
     [](CTube& t) { t.m_dFrequency = 3.6e55; }, "tunnel.radius", "m"},
    {"current_too_large", [](CTube& t) { t.m_dBeamCurrent = 1e4; }, "beam.current", "A"},
    {"output_not_last", [](CTube& t) { t.m_cavities[0].m_bOutput = true; }, "cavity[1].output",
     ""},
};

TEST(TubeLimits, EachFailureNamesTheKeyAndUnit) {
    for (const CTubeErrorCase& c : kTubeErrors) {
        SCOPED_TRACE(c.name);
        CTube tube = TwoCavityTube(1e4, 0.5, 1e-3, 2e-3);
        ASSERT_TRUE(CheckTube(tube, nullptr));
        c.change(tube);
        CTubeViolation violation;
        EXPECT_FALSE(CheckTube(tube, &violation));
        EXPECT_EQ(violation.m_sKey, c.key);
        EXPECT_EQ(violation.m_sUnit, c.unit);
        EXPECT_FALSE(violation.m_sRange.empty());
    }
}

}  // namespace
