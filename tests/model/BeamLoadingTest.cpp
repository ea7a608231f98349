// Cavities given by their impedance, against closed forms and the energy
// balance (docs/physics.md, "Beam-loaded cavities").

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/TubeFile.h"
#include "model/BeamLoading.h"
#include "model/DiskKernel.h"
#include "model/TubeDesign.h"

namespace {

struct CQuiet : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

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

// The beam of examples/tubes/two_cavity.toml: 2 kV, 3 GHz; current 40 mA
// (space charge) or 40 nA (next to ballistic).
CTube BaseTube(double current) {
    CTube tube;
    tube.m_dFrequency = 3.0e9;
    tube.m_dBeamVoltage = 2000.0;
    tube.m_dBeamCurrent = current;
    tube.m_dBeamRadius = 0.0008;
    tube.m_dTunnelRadius = 0.0012;
    tube.m_nParticles = 64;
    tube.m_nPoints = 60;
    tube.m_nSpaceCharge = SPACE_CHARGE_DISKS;
    tube.m_bRelativistic = true;
    return tube;
}

// Input cavity driven by drivePower (W) at position 0, then the others.
CTube Klystron(double current, double drivePower, const std::vector<CTubeCavity>& rest) {
    CTube tube = BaseTube(current);
    CTubeCavity input = Loaded(0.0, 100.0, 200.0, 400.0, tube.m_dFrequency);
    input.m_dDrivePower = drivePower;
    tube.m_cavities.push_back(input);
    for (const CTubeCavity& cavity : rest)
        tube.m_cavities.push_back(cavity);
    tube.m_cavities.back().m_bOutput = true;
    return tube;
}

CTubeReport RunLoaded(const CTube& tube, CCalcResults* pResults = nullptr) {
    CTubeViolation violation;
    EXPECT_TRUE(CheckTube(tube, &violation)) << violation.m_sKey << " " << violation.m_sRange;
    CCalcResults results;
    CTubeReport report;
    CQuiet quiet;
    EXPECT_EQ(RunTube(tube, pResults != nullptr ? *pResults : results, report, quiet, {}),
              RUN_COMPLETE);
    return report;
}

// The small-signal closed form of the cascade (docs/physics.md): the current
// at gap m is j·c·G0·Σ_{k<m} M_k·Ṽ_k·sin(k_q·(z_m − z_k))/k_q with
// c = 1/(γ0(γ0 + 1)) and k_q the reduced plasma wavenumber of the disk field;
// each later gap answers with Ṽ_m = −Z_m·M_m·ĩ_m.  With bDirect false only
// the chain k = m − 1 is kept (the product of the cavity responses).
double ClosedFormGainDb(const CTube& tube, bool bDirect = true) {
    const CTubeDerived d = DeriveTube(tube);
    const double kq =
        d.m_dPlasmaFreq *
        std::sqrt(DiskTermsReductionSquared(MakeDiskTerms(d.m_dDiskTunnel, d.m_dDiskFill)));
    const auto transit = [&](double z) { return kq > 0.0 ? std::sin(kq * z) / kq : z; };
    const double c = 1.0 / (d.m_dGamma0 * (d.m_dGamma0 + 1.0));
    const double g0 = tube.m_dBeamCurrent / tube.m_dBeamVoltage;
    const std::complex<double> j(0.0, 1.0);
    const CTubeCavity& in = tube.m_cavities.front();
    std::vector<std::complex<double>> v;
    v.push_back(CavityImpedance(in, tube.m_dFrequency) * j *
                std::sqrt(8.0 * in.m_dDrivePower / (in.m_dROverQ * in.m_dQExt)));
    for (size_t m = 1; m < tube.m_cavities.size(); ++m) {
        std::complex<double> current = 0.0;
        for (size_t k = bDirect ? 0 : m - 1; k < m; ++k)
            current += j * c * g0 * d.m_adCoupling[k] * v[k] * transit(d.m_adZ[m] - d.m_adZ[k]);
        v.push_back(-CavityImpedance(tube.m_cavities[m], tube.m_dFrequency) *
                    d.m_adCoupling[m] * current);
    }
    const CTubeCavity& out = tube.m_cavities.back();
    const double power = std::norm(v.back()) / (2.0 * out.m_dROverQ * out.m_dQExt);
    return 10.0 * std::log10(power / in.m_dDrivePower);
}

double Ratio(double decibels) { return std::pow(10.0, decibels / 10.0); }

struct CGainCase {
    const char* m_name;
    double m_dCurrent;  // A
    int m_nCavities;
};

class SmallSignalGain : public testing::TestWithParam<CGainCase> {};

TEST_P(SmallSignalGain, EqualsTheCascadeOfTransadmittanceAndImpedances) {
    const CGainCase& c = GetParam();
    const double f = 3.0e9;
    // The load is scaled with the beam's conductance so that both beams see
    // the same normalised circuit.
    const double scale = 0.04 / c.m_dCurrent;
    std::vector<CTubeCavity> rest;
    if (c.m_nCavities == 3)
        rest.push_back(Loaded(0.02, 100.0 * scale, 300.0, 0.0, f * 1.002));
    rest.push_back(Loaded(c.m_nCavities == 3 ? 0.035 : 0.03, 100.0 * scale, 100.0, 150.0, f));
    const CTube tube = Klystron(c.m_dCurrent, 1e-9, rest);
    const CTubeReport report = RunLoaded(tube);
    ASSERT_FALSE(report.m_bBroken);
    const double expected = ClosedFormGainDb(tube);
    EXPECT_NEAR(Ratio(report.m_dGainDb) / Ratio(expected), 1.0, 0.01)
        << "run " << report.m_dGainDb << " dB, closed form " << expected << " dB";
}

INSTANTIATE_TEST_SUITE_P(
    Tubes, SmallSignalGain,
    testing::Values(CGainCase{"TwoCavitiesSpaceCharge", 0.04, 2},
                    CGainCase{"TwoCavitiesBallistic", 4e-8, 2},
                    CGainCase{"ThreeCavitiesSpaceCharge", 0.04, 3},
                    CGainCase{"ThreeCavitiesBallistic", 4e-8, 3}),
    [](const testing::TestParamInfo<CGainCase>& info) { return std::string(info.param.m_name); });

// A stagger-tuned three-cavity tube: input below, idler above, output at
// the band centre; every point of the small-signal response follows the
// cascade of the three cavity responses (with the beam's transit factors at
// that frequency).
TEST(StaggerTuned, SmallSignalResponseFollowsTheCavityResponses) {
    const double f0 = 3.0e9;
    std::vector<CTubeCavity> rest{Loaded(0.02, 120.0, 400.0, 0.0, f0 * 1.003),
                                  Loaded(0.035, 100.0, 150.0, 250.0, f0)};
    CTube tube = Klystron(0.04, 1e-9, rest);
    tube.m_cavities.front().m_dResonance = f0 * 0.997;
    double lowest = 1e300;
    double highest = -1e300;
    for (int point = 0; point <= 20; ++point) {
        tube.m_dFrequency = f0 * (0.99 + 0.001 * point);
        const CTubeReport report = RunLoaded(tube);
        ASSERT_FALSE(report.m_bBroken);
        const double expected = ClosedFormGainDb(tube);
        EXPECT_NEAR(Ratio(report.m_dGainDb) / Ratio(expected), 1.0, 0.01)
            << "f = " << tube.m_dFrequency << " Hz: run " << report.m_dGainDb
            << " dB, cascade " << expected << " dB";
        lowest = std::min(lowest, report.m_dGainDb);
        highest = std::max(highest, report.m_dGainDb);
    }
    // The sweep spans the band and its skirts, not one flat stretch.
    EXPECT_GT(highest - lowest, 10.0);
}

// The power the particles give up at the output gap is what the load and
// the walls take, on tubes drawn at random (a seeded generator) over detuning,
// Q, R/Q, positions and drive, the small signal and saturation alike.
TEST(EnergyBalance, ParticlesLossIsLoadPlusWallsOnRandomTubes) {
    std::mt19937 random(20270103);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int nValid = 0;
    for (int t = 0; t < 40; ++t) {
        SCOPED_TRACE("tube " + std::to_string(t));
        const double f = 3.0e9;
        const int nCavities = 2 + t % 4;
        std::vector<CTubeCavity> rest;
        double position = 0.0;
        for (int k = 1; k < nCavities; ++k) {
            position += 0.008 + 0.02 * unit(random);
            const bool bOutput = k + 1 == nCavities;
            const double q = 50.0 + 500.0 * unit(random);
            CTubeCavity cavity = Loaded(position, 50.0 + 100.0 * unit(random), q,
                                        bOutput ? q * (1.1 + 3.0 * unit(random)) : 0.0,
                                        f * (1.0 + 0.01 * (unit(random) - 0.5)));
            if (!bOutput && t % 3 == 0)
                cavity.m_nHarmonic = 2, cavity.m_dResonance *= 2.0;
            rest.push_back(cavity);
        }
        CTube tube = Klystron(0.01 + 0.05 * unit(random), std::pow(10.0, -4.0 + 5.0 * unit(random)),
                              rest);
        tube.m_bRelativistic = t % 2 == 0;
        const CTubeReport report = RunLoaded(tube);
        if (report.m_bBroken)
            continue;
        ++nValid;
        EXPECT_NEAR((report.m_dOutputPower + report.m_dWallLoss) / report.m_dBeamLoss, 1.0, 1e-3)
            << "particles " << report.m_dBeamLoss << " W, load " << report.m_dOutputPower
            << " W, walls " << report.m_dWallLoss << " W";
        EXPECT_NEAR(report.m_dCircuitEfficiency * (report.m_dOutputPower + report.m_dWallLoss),
                    report.m_dOutputPower, 1e-9 * report.m_dOutputPower);
    }
    // Most draws run through; the broken ones turned particles back.
    EXPECT_GE(nValid, 20);
}

// The same balance on every example tube with cavities given by their
// impedance, and the three-cavity example's small-signal gain is the
// closed form that docs/validation.md works out by hand (23.42 dB).
TEST(EnergyBalance, HoldsOnEveryExampleTube) {
    int nLoaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KLYSTRON_TUBE_EXAMPLES)) {
        SCOPED_TRACE(entry.path().string());
        CTube tube;
        CTubeFileError error;
        ASSERT_TRUE(ReadTubeFile(entry.path(), tube, &error)) << error.m_sMessage;
        if (!HasLoadedCavities(tube))
            continue;
        ++nLoaded;
        const CTubeReport report = RunLoaded(tube);
        ASSERT_FALSE(report.m_bBroken);
        EXPECT_NEAR((report.m_dOutputPower + report.m_dWallLoss) / report.m_dBeamLoss, 1.0, 1e-3);
        if (entry.path().filename() == "three_cavity_loaded.toml") {
            EXPECT_NEAR(report.m_dGainDb, 23.42, 0.04);
            EXPECT_NEAR(Ratio(report.m_dGainDb) / Ratio(ClosedFormGainDb(tube)), 1.0, 0.01);
        }
    }
    EXPECT_GE(nLoaded, 1);
}

// A second-harmonic idler, tuned near 2f and excited by the second harmonic
// of the current, takes from the particles what it dissipates,
// ½·Re Z(2f)·|M2·ĩ2|² (the kinetic energy before and after its gap, from the
// stored V/V0 of the rows on either side): its kick sin(2(φ − ψ)) is phased
// as a passive cavity's, whatever its detuning.
TEST(HarmonicCavity, TakesFromTheBeamWhatItDissipates) {
    const double f = 3.0e9;
    for (double detuning : {-0.002, 0.0, 0.003}) {
        SCOPED_TRACE("detuning " + std::to_string(detuning));
        CTubeCavity idler = Loaded(0.02, 150.0, 3000.0, 0.0, 2.0 * f * (1.0 + detuning));
        idler.m_nHarmonic = 2;
        CTube tube = Klystron(0.04, 0.5, {idler, Loaded(0.035, 100.0, 100.0, 150.0, f)});
        tube.m_bRelativistic = false;
        CCalcResults results;
        const CTubeReport report = RunLoaded(tube, &results);
        ASSERT_FALSE(report.m_bBroken);
        const CCavityReport& gap = report.m_cavities[1];
        ASSERT_GT(gap.m_dModulation, 1e-3);  // a real kick, not rounding
        const int32_t before = tube.m_nPoints - 1;
        const int32_t after = tube.m_nPoints;
        double lost = 0.0;
        for (int32_t k = 0; k < tube.m_nParticles; ++k) {
            const double v1 = results.m_ppfVelocity[before][k];
            const double v2 = results.m_ppfVelocity[after][k];
            lost += v1 * v1 - v2 * v2;
        }
        lost *= report.m_dBeamPower / tube.m_nParticles;
        const double dissipated =
            0.5 * std::real(CavityImpedance(tube.m_cavities[1], 2.0 * f)) * std::norm(gap.m_induced);
        EXPECT_GT(lost, 0.0);
        EXPECT_NEAR(lost / dissipated, 1.0, 1e-3) << lost << " W against " << dissipated << " W";
    }
}

// A two-cavity tube whose output load gives AM2 = κ at the current's
// maximum, κ = 1 − 4·AM1 so that the slowest particle still passes: the peak
// over the drive of the electronic efficiency rises towards the ballistic
// limit J1(1.8412) = 0.5819 (docs/physics.md) as the perveance and with it
// the modulation depth go to 0 (the drift, kept below a quarter reduced
// plasma wavelength, grows).
TEST(Saturation, PeakEfficiencyApproachesTheBallisticLimitAsPerveanceVanishes) {
    const double f = 3.0e9;
    double previous = 0.0;
    struct CStep {
        double m_dCurrent;  // A
        double m_dDrift;    // m
    };
    for (const CStep step : {CStep{2e-3, 0.04}, CStep{2e-4, 0.15}, CStep{2e-6, 0.6},
                             CStep{2e-9, 2.5}}) {
        SCOPED_TRACE("I0 = " + std::to_string(step.m_dCurrent) + " A");
        CTube tube = Klystron(step.m_dCurrent, 1.0, {Loaded(step.m_dDrift, 100.0, 100.0, 100.0, f)});
        tube.m_bRelativistic = false;
        tube.m_nPoints = 100;
        tube.m_nParticles = 128;
        const CTubeDerived d = DeriveTube(tube);
        ASSERT_LT(step.m_dDrift, d.m_dReducedPlasmaWavelength / 4.0);
        const double angle = d.m_adZ[1] - d.m_adZ[0];
        const double kappa = 1.0 - 4.0 * (2.0 * 1.8412 / angle);
        CTubeCavity& output = tube.m_cavities.back();
        // R = (R/Q)·Q for M2·|Ṽ2| = κ·V0 at I1 = 2·0.5819·I0.
        output.m_dROverQ = kappa * tube.m_dBeamVoltage /
                           (d.m_adCoupling[1] * d.m_adCoupling[1] * 2.0 * 0.5819 * step.m_dCurrent) /
                           output.m_dQ;
        // The drive for X = 1.8412 in the ballistic law, then a scan around it.
        const CTubeCavity& input = tube.m_cavities.front();
        const double voltage = 2.0 * 1.8412 * tube.m_dBeamVoltage / (d.m_adCoupling[0] * angle);
        const double nominal = voltage * voltage / (8.0 * input.m_dROverQ * input.m_dQExt) *
                               std::pow(input.m_dQExt / input.m_dQ, 2.0);
        double best = 0.0;
        for (int s = 0; s <= 30; ++s) {
            tube.m_cavities.front().m_dDrivePower = nominal * std::pow(10.0, -0.6 + 0.04 * s);
            const CTubeReport report = RunLoaded(tube);
            if (!report.m_bBroken)
                best = std::max(best, report.m_dElectronicEfficiency);
        }
        EXPECT_GT(best, previous);
        EXPECT_LT(best, 0.5819 + 5e-3);
        previous = best;
    }
    EXPECT_GT(previous, 0.575);
}

}  // namespace
