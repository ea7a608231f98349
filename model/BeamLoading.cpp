#include "BeamLoading.h"

#include <cmath>
#include <limits>

#include "MathConstants.h"
#include "PortableMath.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The gap voltages of a tube from the beam, gap by gap (docs/physics.md,
// "Beam-loaded cavities").
class CTubeDrive final : public IGapDrive {
public:
    CTubeDrive(const CTube& tube, CTubeReport& report)
        : m_tube(tube), m_derived(DeriveTube(tube)), m_report(report) {}

    void DriveGap(int32_t nResonator, const double* state, int32_t nParticles,
                  CGapKick& kick) override {
        const size_t k = size_t(nResonator);
        if (k >= m_tube.m_cavities.size())
            return;
        const CTubeCavity& cavity = m_tube.m_cavities[k];
        const int32_t n = cavity.m_bLoaded ? cavity.m_nHarmonic : 1;
        // ĩ_n = 2·I0·⟨e^{−jnφ}⟩, the beam's current at the gap.
        double sumCos = 0.0;
        double sumSin = 0.0;
        for (int32_t p = 0; p < nParticles; ++p) {
            sumCos += portable::Cos(n * state[p]);
            sumSin += portable::Sin(n * state[p]);
        }
        const std::complex<double> current =
            2.0 * m_tube.m_dBeamCurrent * std::complex<double>(sumCos, -sumSin) / double(nParticles);
        const double coupling =
            n == 1 ? m_derived.m_adCoupling[k]
                   : GridlessGapCoupling(n * m_derived.m_dBetaE, cavity.m_dGap, m_tube.m_dBeamRadius,
                                         m_tube.m_dTunnelRadius, m_derived.m_dGamma0);
        CCavityReport& gap = m_report.m_cavities[k];
        gap.m_induced = coupling * current;
        gap.m_dCoupling = coupling;
        if (!cavity.m_bLoaded) {
            // A given voltage: Ṽ = V·e^{j(π/2 − ψ)}.
            gap.m_dAmplitude = cavity.m_dVoltage;
            gap.m_dPhase = kick.m_dPhase;
            gap.m_dModulation = kick.m_dModulation;
            gap.m_voltage = portable::Polar(cavity.m_dVoltage, (0.5 * PI) - kick.m_dPhase);
            return;
        }
        const std::complex<double> impedance =
            CavityImpedance(cavity, n * m_tube.m_dFrequency);
        std::complex<double> voltage = portable::Multiply(-impedance, gap.m_induced);
        if (k == 0 && cavity.m_dDrivePower > 0.0) {
            // The matched generator: a current source of amplitude
            // √(8·P·G_ext) across the cavity, phased so that a cavity tuned to
            // the drive has ψ = 0.
            const double source =
                std::sqrt(8.0 * cavity.m_dDrivePower / (cavity.m_dROverQ * cavity.m_dQExt));
            m_generator = std::complex<double>(0.0, source);
            voltage += portable::Multiply(impedance, m_generator);
        }
        gap.m_voltage = voltage;
        gap.m_dAmplitude = portable::Abs(voltage);
        gap.m_dPhase = gap.m_dAmplitude > 0.0 ? ((0.5 * PI) - portable::Arg(voltage)) / n : 0.0;
        gap.m_dModulation = coupling * gap.m_dAmplitude / m_tube.m_dBeamVoltage;
        kick.m_dModulation = gap.m_dModulation;
        kick.m_dPhase = gap.m_dPhase;
        kick.m_nHarmonic = n;
    }

    std::complex<double> m_generator;

private:
    const CTube& m_tube;
    const CTubeDerived m_derived;
    CTubeReport& m_report;
};

}  // namespace

std::complex<double> CavityImpedance(const CTubeCavity& cavity, double frequency) {
    const double detuning = (frequency - cavity.m_dResonance) / cavity.m_dResonance;
    return portable::Divide(cavity.m_dROverQ * cavity.m_dQ, std::complex<double>(1.0, 2.0 * cavity.m_dQ * detuning));
}

double CavityWallQ(const CTubeCavity& cavity) {
    if (!(cavity.m_dQExt > 0.0))
        return cavity.m_dQ;
    const double inverse = 1.0 / cavity.m_dQ - 1.0 / cavity.m_dQExt;
    return inverse > 0.0 ? 1.0 / inverse : std::numeric_limits<double>::infinity();
}

bool HasLoadedCavities(const CTube& tube) {
    for (const CTubeCavity& cavity : tube.m_cavities) {
        if (cavity.m_bLoaded)
            return true;
    }
    return false;
}

RunOutcome RunTube(const CTube& tube, CCalcResults& results, CTubeReport& report,
                   IProgressSink& progress, const CCalcOptions& options) {
    report = CTubeReport{};
    report.m_cavities.resize(tube.m_cavities.size());
    report.m_bLoaded = HasLoadedCavities(tube);
    const CTubeCavity& input = tube.m_cavities.front();
    const CTubeCavity& output = tube.m_cavities.back();
    report.m_bDriven = input.m_bLoaded && input.m_dDrivePower > 0.0;
    report.m_bOutput = output.m_bLoaded && output.m_bOutput;
    report.m_dBeamPower = tube.m_dBeamCurrent * tube.m_dBeamVoltage;
    report.m_dDrivePower = input.m_bLoaded ? input.m_dDrivePower : 0.0;

    CTubeDrive drive(tube, report);
    const CCalcInput calcInput = TubeToInput(tube);
    const RunOutcome outcome = ComputeRun(calcInput, results, progress, options, drive);
    ReportRunEnd(progress, outcome);
    if (outcome != RUN_COMPLETE)
        return outcome;

    report.m_bBroken = results.m_nFirstBadRow >= 0 || results.m_nOutputStopped > 0;
    if (input.m_bLoaded) {
        // What the generator gives the cavity: what its current source
        // delivers less what its own conductance takes.
        const CCavityReport& gap = report.m_cavities.front();
        const double external = 1.0 / (input.m_dROverQ * input.m_dQExt);
        report.m_dInputPower = 0.5 * portable::Multiply(gap.m_voltage, std::conj(drive.m_generator)).real() -
                               0.5 * portable::Norm(gap.m_voltage) * external;
    }
    if (results.m_bOutputGap) {
        report.m_dBeamLoss = results.m_dEfficiency * report.m_dBeamPower;
        report.m_dElectronicEfficiency = results.m_dEfficiency;
    }
    if (report.m_bOutput) {
        const double square = portable::Norm(report.m_cavities.back().m_voltage);
        report.m_dOutputPower = square / (2.0 * output.m_dROverQ * output.m_dQExt);
        report.m_dWallLoss = square / (2.0 * output.m_dROverQ * CavityWallQ(output));
        report.m_dCircuitEfficiency = output.m_dQ / output.m_dQExt;
        report.m_dEfficiency = report.m_dOutputPower / report.m_dBeamPower;
        report.m_dGainDb = report.m_bDriven
                               ? 10.0 * portable::Log10(report.m_dOutputPower / report.m_dDrivePower)
                               : NOT_A_NUMBER;
    }
    if (report.m_bBroken) {
        report.m_dBeamLoss = report.m_dElectronicEfficiency = NOT_A_NUMBER;
        report.m_dOutputPower = report.m_dWallLoss = report.m_dEfficiency = NOT_A_NUMBER;
        report.m_dGainDb = NOT_A_NUMBER;
    }
    return outcome;
}
