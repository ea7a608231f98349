#include "TubeDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "MathConstants.h"
#include "NumberText.h"
#include "PortableMath.h"
#include "i18n/Translate.h"

namespace {

// The modified Bessel functions' overflow (I, x ≈ 714) and underflow (K,
// x ≈ 745) given at once beyond 1e4, where the continued fraction for K would
// take long; a file with an absurd frequency or radius is then refused by the
// checks.
constexpr double BESSEL_SATURATED = 1e4;
double I0(double x) { return x > BESSEL_SATURATED ? HUGE_VAL : portable::BesselI0(x); }
double I1(double x) { return x > BESSEL_SATURATED ? HUGE_VAL : portable::BesselI1(x); }
double K0(double x) { return x > BESSEL_SATURATED ? 0.0 : portable::BesselK0(x); }
double K1(double x) { return x > BESSEL_SATURATED ? 0.0 : portable::BesselK1(x); }

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string CavityKey(size_t index, const char* field) {
    return "cavity[" + std::to_string(index + 1) + "]." + field;
}

bool Fail(CTubeViolation* violation, std::string key, double value, std::string unit,
          std::string range) {
    if (violation != nullptr)
        *violation = CTubeViolation{std::move(key), value, std::move(unit), std::move(range)};
    return false;
}

bool IsPositive(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

double BesselJ0Zero(int n) {
    // McMahon's expansion as the start, then Newton's method on J0 (J0' = −J1).
    const double beta = (n - 0.25) * PI;
    const double b8 = 8.0 * beta;
    double x = beta + 1.0 / b8 - 124.0 / (3.0 * b8 * b8 * b8);
    for (int iteration = 0; iteration < 20; ++iteration) {
        const double step = portable::BesselJ0(x) / portable::BesselJ1(x);
        x += step;
        if (std::fabs(step) < 1e-16 * x)
            break;
    }
    return x;
}

double GridlessGapCoupling(double betaE, double gap, double beamRadius, double tunnelRadius,
                           double gamma0) {
    const double tau = betaE / gamma0;
    const double halfAngle = 0.5 * betaE * gap;
    const double transit = halfAngle == 0.0 ? 1.0 : portable::Sin(halfAngle) / halfAngle;
    const double ta = tau * beamRadius;
    const double radial = ta == 0.0 ? 1.0 : 2.0 * I1(ta) / ta;
    return transit * radial / I0(tau * tunnelRadius);
}

double BranchMihranRadialRatio(double u, double w) {
    // The beam's admittance at its edge, seen from outside: the field between
    // beam and wall, I and K combined to vanish at the wall.
    const double denominator = K0(u) * I0(w) - I0(u) * K0(w);
    const double target = denominator > 0.0
                              ? u * (I1(u) * K0(w) + K1(u) * I0(w)) / denominator
                              : HUGE_VAL;
    // x·J1(x)/J0(x) rises from 0 to +∞ on (0, j01): bisection to the last bit.
    double low = 0.0;
    double high = BesselJ0Zero(1);
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double mid = 0.5 * (low + high);
        if (mid <= low || mid >= high)
            break;
        const double value = mid * portable::BesselJ1(mid) / portable::BesselJ0(mid);
        if (value < target)
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high) / u;
}

double BranchMihranReduction(double u, double w) {
    const double ratio = BranchMihranRadialRatio(u, w);
    return 1.0 / std::sqrt(1.0 + ratio * ratio);
}

double DiskReductionSquared(double u, double w) {
    return 1.0 - 2.0 * I1(u) * (K1(u) + I1(u) * K0(w) / I0(w));
}

namespace {

// The circuit of a cavity given by its impedance (docs/physics.md, "Beam-loaded
// cavities"): its ranges, and which cavity may be driven, tuned to a harmonic
// or coupled out.
bool CheckLoadedCavity(const CTube& tube, size_t k, CTubeViolation* violation) {
    const CTubeCavity& cavity = tube.m_cavities[k];
    const bool bInput = k == 0;
    const bool bOutput = cavity.m_bOutput;
    if (!IsPositive(cavity.m_dROverQ))
        return Fail(violation, CavityKey(k, "r_over_q"), cavity.m_dROverQ, "Ω", "> 0");
    if (!IsPositive(cavity.m_dResonance))
        return Fail(violation, CavityKey(k, "frequency"), cavity.m_dResonance, "Hz", "> 0");
    if (!(std::isfinite(cavity.m_dQ) && cavity.m_dQ >= 0.5 && cavity.m_dQ <= 1e7))
        return Fail(violation, CavityKey(k, "q"), cavity.m_dQ, "", "0.5 … 1e7");
    if (!(std::isfinite(cavity.m_dQExt) && cavity.m_dQExt >= 0.0 && cavity.m_dQExt <= 1e9))
        return Fail(violation, CavityKey(k, "q_ext"), cavity.m_dQExt, "", "0 … 1e9");
    if (cavity.m_dQExt > 0.0 && !(cavity.m_dQExt >= cavity.m_dQ)) {
        return Fail(violation, CavityKey(k, "q_ext"), cavity.m_dQExt, "",
                    FormatPrintf(Tr("≥ нагруженной добротности (%s)"), Number(cavity.m_dQ).c_str()));
    }
    if ((bInput || bOutput) && !(cavity.m_dQExt > 0.0)) {
        return Fail(violation, CavityKey(k, "q_ext"), cavity.m_dQExt, "",
                    bInput ? Tr("> 0 (через него генератор возбуждает входной резонатор)")
                           : Tr("> 0 (через него выходной резонатор отдает мощность в нагрузку)"));
    }
    if (cavity.m_nHarmonic < 1 || cavity.m_nHarmonic > 3)
        return Fail(violation, CavityKey(k, "harmonic"), cavity.m_nHarmonic, "", "1 … 3");
    if (cavity.m_nHarmonic != 1 && (bInput || bOutput)) {
        return Fail(violation, CavityKey(k, "harmonic"), cavity.m_nHarmonic, "",
                    Tr("1 у входного и выходного резонаторов"));
    }
    if (!(std::isfinite(cavity.m_dDrivePower) && cavity.m_dDrivePower >= 0.0 &&
          cavity.m_dDrivePower <= 1e12)) {
        return Fail(violation, CavityKey(k, "drive_power"), cavity.m_dDrivePower, "W",
                    "0 … 1e12");
    }
    if (!bInput && cavity.m_dDrivePower != 0.0) {
        return Fail(violation, CavityKey(k, "drive_power"), cavity.m_dDrivePower, "W",
                    Tr("0: возбуждается только входной резонатор (cavity[1])"));
    }
    return true;
}

}  // namespace

CTubeDerived DeriveTube(const CTube& tube) {
    CTubeDerived derived;
    derived.m_dOmega = TWO_PI * tube.m_dFrequency;
    if (tube.m_bRelativistic) {
        derived.m_dGamma0 = 1.0 + tube.m_dBeamVoltage / ELECTRON_REST_VOLTS;
        derived.m_dBeta0 = std::sqrt(1.0 - 1.0 / (derived.m_dGamma0 * derived.m_dGamma0));
        derived.m_dVelocity = derived.m_dBeta0 * SPEED_OF_LIGHT;
    } else {
        derived.m_dGamma0 = 1.0;
        derived.m_dVelocity =
            std::sqrt(2.0 * ELECTRON_CHARGE * tube.m_dBeamVoltage / ELECTRON_MASS);
        derived.m_dBeta0 = derived.m_dVelocity / SPEED_OF_LIGHT;
    }
    const double gamma0 = derived.m_dGamma0;
    const double a = tube.m_dBeamRadius;
    const double b = tube.m_dTunnelRadius;
    derived.m_dBetaE = derived.m_dOmega / derived.m_dVelocity;
    const double chargeDensity = tube.m_dBeamCurrent / (PI * a * a * derived.m_dVelocity);
    derived.m_dPlasmaOmega =
        std::sqrt(ELECTRON_CHARGE * chargeDensity / (VACUUM_PERMITTIVITY * ELECTRON_MASS));
    derived.m_dPerveance = tube.m_dBeamCurrent / portable::Pow(tube.m_dBeamVoltage, 1.5);

    const double tau = derived.m_dBetaE / gamma0;
    const double u = tau * a;
    const double w = tau * b;
    const double radialRatio = BranchMihranRadialRatio(u, w);
    derived.m_dReduction = 1.0 / std::sqrt(1.0 + radialRatio * radialRatio);
    derived.m_dDiskReduction = std::sqrt(std::max(DiskReductionSquared(u, w), 0.0));
    derived.m_dCoulombDecay = radialRatio;
    const double gammaFactor = portable::Pow(gamma0, 1.5);
    derived.m_dPlasmaFreq = derived.m_dPlasmaOmega / (derived.m_dOmega * gammaFactor);
    const double reduction = tube.m_nSpaceCharge == SPACE_CHARGE_DISKS ? derived.m_dDiskReduction
                                                                       : derived.m_dReduction;
    derived.m_dReducedPlasmaWavelength =
        TWO_PI * derived.m_dVelocity * gammaFactor / (reduction * derived.m_dPlasmaOmega);
    derived.m_dDiskTunnel = w;
    derived.m_dDiskFill = a / b;

    const double first = tube.m_cavities.empty() ? 0.0 : tube.m_cavities.front().m_dPosition;
    for (const CTubeCavity& cavity : tube.m_cavities) {
        const double coupling = GridlessGapCoupling(derived.m_dBetaE, cavity.m_dGap, a, b, gamma0);
        derived.m_adCoupling.push_back(coupling);
        derived.m_adModulation.push_back(coupling * cavity.m_dVoltage / tube.m_dBeamVoltage);
        derived.m_adZ.push_back(derived.m_dBetaE * (cavity.m_dPosition - first));
    }
    derived.m_bHasOutput = !tube.m_cavities.empty() && tube.m_cavities.back().m_bOutput;
    return derived;
}

bool CheckTube(const CTube& tube, CTubeViolation* violation) {
    if (!IsPositive(tube.m_dFrequency))
        return Fail(violation, "frequency", tube.m_dFrequency, "Hz", "> 0");
    if (!IsPositive(tube.m_dBeamVoltage))
        return Fail(violation, "beam.voltage", tube.m_dBeamVoltage, "V", "> 0");
    if (!(std::isfinite(tube.m_dBeamCurrent) && tube.m_dBeamCurrent >= 0.0))
        return Fail(violation, "beam.current", tube.m_dBeamCurrent, "A", "≥ 0");
    if (!IsPositive(tube.m_dBeamRadius))
        return Fail(violation, "beam.radius", tube.m_dBeamRadius, "m", "> 0");
    if (!(std::isfinite(tube.m_dTunnelRadius) && tube.m_dTunnelRadius >= tube.m_dBeamRadius)) {
        return Fail(violation, "tunnel.radius", tube.m_dTunnelRadius, "m",
                    "≥ beam.radius (" + Number(tube.m_dBeamRadius) + " m)");
    }
    const auto count = [&](const char* key, int32_t value, int32_t low, int32_t high) {
        if (value >= low && value <= high)
            return true;
        return Fail(violation, key, value, "",
                    std::to_string(low) + " … " + std::to_string(high));
    };
    if (!count("model.particles", tube.m_nParticles, 12, 500) ||
        !count("model.points", tube.m_nPoints, 10, 2000) ||
        !count("model.harmonics", tube.m_nHarmonics, 1, 20)) {
        return false;
    }
    const size_t nCavities = tube.m_cavities.size();
    if (nCavities < 2 || nCavities > size_t(MAX_TUBE_CAVITIES)) {
        return Fail(violation, "cavity", double(nCavities), "cavities",
                    "2 … " + std::to_string(MAX_TUBE_CAVITIES));
    }
    for (size_t k = 0; k < nCavities; ++k) {
        const CTubeCavity& cavity = tube.m_cavities[k];
        if (!std::isfinite(cavity.m_dPosition))
            return Fail(violation, CavityKey(k, "position"), cavity.m_dPosition, "m", Tr("конечное число"));
        if (k > 0 && !(cavity.m_dPosition >= tube.m_cavities[k - 1].m_dPosition)) {
            return Fail(violation, CavityKey(k, "position"), cavity.m_dPosition, "m",
                        "≥ " + CavityKey(k - 1, "position") + " (" +
                            Number(tube.m_cavities[k - 1].m_dPosition) + " m)");
        }
        if (!(std::isfinite(cavity.m_dGap) && cavity.m_dGap >= 0.0))
            return Fail(violation, CavityKey(k, "gap"), cavity.m_dGap, "m", "≥ 0");
        if (!(std::isfinite(cavity.m_dVoltage) && cavity.m_dVoltage >= 0.0))
            return Fail(violation, CavityKey(k, "voltage"), cavity.m_dVoltage, "V", "≥ 0");
        if (!std::isfinite(cavity.m_dPhase))
            return Fail(violation, CavityKey(k, "phase"), cavity.m_dPhase, "rad", Tr("конечное число"));
        if (cavity.m_bOutput && k + 1 != nCavities) {
            return Fail(violation, CavityKey(k, "output"), 1.0, "",
                        FormatPrintf(Tr("только последний резонатор (cavity[%d])"), int(nCavities)));
        }
        if (cavity.m_bLoaded && !CheckLoadedCavity(tube, k, violation))
            return false;
    }

    const CTubeDerived derived = DeriveTube(tube);
    // Bessel functions of βe·b/γ0 beyond the range of doubles (a tunnel of
    // hundreds of wavelengths) give no reduction factor.
    if (!std::isfinite(derived.m_dReduction) || !std::isfinite(derived.m_dDiskReduction) ||
        !(derived.m_dDiskReduction > 0.0)) {
        return Fail(violation, "tunnel.radius", tube.m_dTunnelRadius, "m",
                    FormatPrintf(Tr("канал с βe·b/γ0 не более примерно 700 (здесь %s)"),
                                 Number(derived.m_dDiskTunnel).c_str()));
    }
    if (!(derived.m_dPlasmaFreq <= 1.0)) {
        // P grows as √I0: the largest current the model's P ≤ 1 allows.
        const double largest = tube.m_dBeamCurrent / (derived.m_dPlasmaFreq * derived.m_dPlasmaFreq);
        return Fail(violation, "beam.current", tube.m_dBeamCurrent, "A",
                    FormatPrintf(Tr("≤ %s A (параметр плазменной частоты P = ωp/ω ≤ 1, здесь %s)"),
                                 Number(largest).c_str(), Number(derived.m_dPlasmaFreq).c_str()));
    }
    if (tube.m_nSpaceCharge != SPACE_CHARGE_DISKS && !(derived.m_dCoulombDecay <= 20.0)) {
        return Fail(violation, "beam.radius", tube.m_dBeamRadius, "m",
                    "large enough for the exponential kernel's decay Γ ≤ 20 (here " +
                        Number(derived.m_dCoulombDecay) + "); or space_charge = \"disks\"");
    }
    // A gap of a transit angle βe·g of 2π or more couples the beam weakly, not
    // at all or with the opposite sign (M = sin(βe·g/2)/(βe·g/2)·…): no cavity
    // of a klystron is built so, and the AM of such a gap may be negative.
    for (size_t k = 0; k < nCavities; ++k) {
        if (!(derived.m_dBetaE * tube.m_cavities[k].m_dGap < TWO_PI &&
              derived.m_adCoupling[k] > 0.0)) {
            return Fail(violation, CavityKey(k, "gap"), tube.m_cavities[k].m_dGap, "m",
                        FormatPrintf(Tr("0 … %s m (угол пролета βe·g меньше 2π)"),
                                     Number(TWO_PI / derived.m_dBetaE).c_str()));
        }
    }
    // Input gaps: AM ≤ 1, so that the first one never stops a particle.
    const size_t nInputs = derived.m_bHasOutput ? nCavities - 1 : nCavities;
    for (size_t k = 0; k < nInputs; ++k) {
        if (!tube.m_cavities[k].m_bLoaded && !(derived.m_adModulation[k] <= 1.0)) {
            return Fail(violation, CavityKey(k, "voltage"), tube.m_cavities[k].m_dVoltage, "V",
                        FormatPrintf(Tr("0 … %s V (AM = M·V/V0 ≤ 1 при M = %s)"),
                                     Number(tube.m_dBeamVoltage / derived.m_adCoupling[k]).c_str(),
                                     Number(derived.m_adCoupling[k]).c_str()));
        }
    }
    for (size_t k = 1; k < nCavities; ++k) {
        const double length = derived.m_adZ[k] - derived.m_adZ[k - 1];
        if (!std::isfinite(length))
            return Fail(violation, CavityKey(k, "position"), tube.m_cavities[k].m_dPosition, "m",
                        Tr("дрейф конечной длины"));
    }
    return true;
}

CCalcInput TubeToInput(const CTube& tube) {
    const CTubeDerived derived = DeriveTube(tube);
    CCalcInput input;
    CCalcParams& params = input.m_params;
    SetDefaultParams(params);
    params.m_nParticles = tube.m_nParticles;
    params.m_nResonators = int32_t(tube.m_cavities.size());
    params.m_nHarmonics = tube.m_nHarmonics;
    params.m_nPoints = tube.m_nPoints;
    for (size_t k = 0; k + 1 < tube.m_cavities.size() && k < size_t(MAX_DRIFT_TUBES); ++k) {
        params.m_adLength[k] = derived.m_adZ[k + 1] - derived.m_adZ[k];
        params.m_adModulation[k] = derived.m_adModulation[k];
        params.m_adPhase[k] = tube.m_cavities[k].m_dPhase;
    }
    params.m_dPlasmaFreq = derived.m_dPlasmaFreq;
    // The disk field does not use Γ; the set keeps the nearest value within
    // its limits so that it still passes them.
    params.m_dCoulombDecay = tube.m_nSpaceCharge == SPACE_CHARGE_DISKS
                                 ? (derived.m_dCoulombDecay <= 20.0 ? derived.m_dCoulombDecay : 20.0)
                                 : derived.m_dCoulombDecay;

    CModelSettings& settings = input.m_settings;
    settings.m_nSpaceCharge = tube.m_nSpaceCharge;
    settings.m_bRelativistic = tube.m_bRelativistic;
    settings.m_dGamma0 = derived.m_dGamma0;
    if (tube.m_nSpaceCharge == SPACE_CHARGE_DISKS) {
        settings.m_dDiskTunnel = derived.m_dDiskTunnel;
        settings.m_dDiskFill = derived.m_dDiskFill;
    }
    if (derived.m_bHasOutput) {
        settings.m_bOutputGap = true;
        settings.m_dOutputModulation = derived.m_adModulation.back();
        settings.m_dOutputPhase = tube.m_cavities.back().m_dPhase;
    }
    return input;
}

bool TubeToClassicParams(const CTube& tube, CCalcParams& params, std::string* reason) {
    const auto refuse = [&](const char* text) {
        if (reason != nullptr)
            *reason = text;
        return false;
    };
    if (tube.m_bRelativistic)
        return refuse(Tr("пучок релятивистский (model.relativistic = true), а классический набор "
                         "считается только нерелятивистски"));
    if (tube.m_nSpaceCharge != SPACE_CHARGE_PERIOD)
        return refuse(Tr("у классического набора только экспоненциальное ядро одного периода "
                         "(model.space_charge = \"period\")"));
    if (!tube.m_cavities.empty() && tube.m_cavities.back().m_bOutput)
        return refuse(Tr("у классического набора нет выходного зазора (последний резонатор "
                         "отмечен output)"));
    const CCalcInput input = TubeToInput(tube);
    params = input.m_params;
    return true;
}
