#pragma once
// A klystron described in SI units (a tube), the quantities derived from it,
// and the mapping of a tube onto the normalised model and back.  The
// derivations, with their sources, are in docs/physics.md; every function
// here names the section it implements.
//
// Normalised model (CCalcParams): z is the transit angle of the unperturbed
// beam, z = βe·z_SI with βe = ω/v0 (rad/m); the phase of a particle is
// φ = ω·t − z; the velocity variable v is V0/V − 1; P = ωq/ω with the
// longitudinal plasma frequency ωp/γ0^(3/2); the AM parameter of a gap is the
// change of a particle's kinetic energy, relative to e·V0, that the gap
// voltage gives at its crest (M·V1/V0).

#include <cstdint>
#include <string>
#include <vector>

#include "CalcParams.h"
#include "ModelSettings.h"

// Physical constants (CODATA 2018; e, c exact by the SI of 2019).
inline constexpr double ELECTRON_CHARGE = 1.602176634e-19;     // C
inline constexpr double ELECTRON_MASS = 9.1093837015e-31;      // kg
inline constexpr double SPEED_OF_LIGHT = 299792458.0;          // m/s
inline constexpr double VACUUM_PERMITTIVITY = 8.8541878128e-12;  // F/m
// m·c²/e, the electron's rest energy in volts.
inline constexpr double ELECTRON_REST_VOLTS =
    ELECTRON_MASS * SPEED_OF_LIGHT * SPEED_OF_LIGHT / ELECTRON_CHARGE;

// The most cavities a tube may have: one per resonator of the model.
inline constexpr int MAX_TUBE_CAVITIES = MAX_DRIFT_TUBES + 1;

// One gap, in beam order.
struct CTubeCavity {
    double m_dPosition = 0.0;  // centre of the gap along the beam (m)
    double m_dGap = 0.0;       // gap length (m), ≥ 0
    double m_dVoltage = 0.0;   // amplitude of the gap voltage (V), ≥ 0
    double m_dPhase = 0.0;     // phase ψ of the gap voltage (radians)
    bool m_bOutput = false;    // the output gap (only the last cavity)
    // A cavity given by its impedance instead of its voltage (model/BeamLoading.h):
    // the beam (and, for the input cavity, the generator) sets the voltage.
    bool m_bLoaded = false;
    double m_dROverQ = 0.0;     // R/Q (Ω, circuit definition: P = V²/(2R))
    double m_dQ = 0.0;          // loaded Q (from q, or from q_ext and q0)
    double m_dQExt = 0.0;       // external Q (0: no external coupling)
    double m_dResonance = 0.0;  // resonant frequency (Hz)
    int32_t m_nHarmonic = 1;    // 1, or 2 … 3: tuned near that multiple of the drive frequency
    double m_dDrivePower = 0.0;  // available power of the matched generator (W), input cavity
};

struct CTube {
    double m_dFrequency = 0.0;      // operating frequency f (Hz)
    double m_dBeamVoltage = 0.0;    // beam voltage V0 (V)
    double m_dBeamCurrent = 0.0;    // beam current I0 (A)
    double m_dBeamRadius = 0.0;     // beam radius a (m)
    double m_dTunnelRadius = 0.0;   // drift-tunnel radius b (m), ≥ a
    std::vector<CTubeCavity> m_cavities;  // 2 … MAX_TUBE_CAVITIES, positions increasing
    // The model of the run.
    int32_t m_nParticles = 48;  // large particles per period
    int32_t m_nPoints = 30;     // calculation points per drift
    int32_t m_nHarmonics = 3;   // current harmonics
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_DISKS;
    bool m_bRelativistic = true;
};

// What a tube gives, in SI units and normalised.
struct CTubeDerived {
    double m_dOmega = 0.0;       // ω = 2πf (rad/s)
    double m_dGamma0 = 1.0;      // γ0 of the unperturbed beam (1 when not relativistic)
    double m_dBeta0 = 0.0;       // v0/c
    double m_dVelocity = 0.0;    // v0 (m/s)
    double m_dBetaE = 0.0;       // βe = ω/v0 (rad/m): metres to relative units of z
    double m_dPlasmaOmega = 0.0;  // ωp of the beam, (e·ρ0/(ε0·m))^½ (rad/s)
    double m_dPerveance = 0.0;   // I0/V0^(3/2) (A/V^(3/2))
    double m_dReduction = 0.0;   // Branch–Mihran plasma reduction factor R = ωq/ωp (γ0^(3/2) aside)
    double m_dDiskReduction = 0.0;  // the same for the disk field averaged over the beam
    double m_dPlasmaFreq = 0.0;  // P = ωp/(ω·γ0^(3/2)), the model's plasma frequency parameter
    double m_dCoulombDecay = 0.0;  // Γ, the exponential kernel's decay (1 per relative unit of z)
    double m_dReducedPlasmaWavelength = 0.0;  // λq = 2π·v0/ωq (m), ωq = R·ωp/γ0^(3/2)
    double m_dDiskTunnel = 0.0;  // βe·b/γ0, the tunnel radius the disk field sees (relative units of z)
    double m_dDiskFill = 0.0;    // a/b
    // Per cavity (the tube's order).
    std::vector<double> m_adCoupling;    // M of the gridless gap, averaged over the beam
    std::vector<double> m_adModulation;  // AM = M·V/V0
    std::vector<double> m_adZ;           // position in relative units of z, from the first gap
    bool m_bHasOutput = false;
};

// γ0, β0, v0, βe, ωp, the reduction factors, P, Γ, and M, AM and z of every
// cavity, for a tube within the limits of CheckTube (docs/physics.md, "The mapping").
CTubeDerived DeriveTube(const CTube& tube);

// A tube's limit failure: the key as the tube file names it ("beam.voltage",
// "cavity[2].gap"), the offending value, its unit and the allowed range.
struct CTubeViolation {
    std::string m_sKey;
    double m_dValue = 0.0;
    std::string m_sUnit;
    std::string m_sRange;  // "> 0", "0 … 1", "greater than cavity[1].position", …
};

// Checks the tube's own ranges and that its normalised set lies within the
// model's limits (P ≤ 1, Γ ≤ 20, AM ≤ 1, ...).  True when it can run; else
// fills *violation (when not null) with the first failure.
[[nodiscard]] bool CheckTube(const CTube& tube, CTubeViolation* violation);

// The normalised input of a run of the tube: the set (resonators = cavities,
// column k the drift from cavity k + 1 to k + 2 with that cavity's AM and
// phase, P and Γ from DeriveTube) and the settings (space charge,
// relativistic beam with γ0, the disk field's geometry, the output gap).
CCalcInput TubeToInput(const CTube& tube);

// The classic 248-byte set that runs exactly as the tube: only when the tube
// is not relativistic, uses the one-period exponential kernel and has no
// output gap; else false with the reason in English in *reason.
[[nodiscard]] bool TubeToClassicParams(const CTube& tube, CCalcParams& params,
                                       std::string* reason);

// Closed forms, each derived in docs/physics.md.

// The coupling factor of a gridless gap of length g (m) on a beam of radius
// a (m) in a tunnel of radius b (m), βe (rad/m), γ0: the field across the gap
// taken uniform at the tunnel wall, averaged over the beam's cross-section:
//     M = sin(βe·g/2)/(βe·g/2) · 2·I1(τa)/(τa·I0(τb)),  τ = βe/γ0.
double GridlessGapCoupling(double betaE, double gap, double beamRadius, double tunnelRadius,
                           double gamma0);

// Branch–Mihran reduction factor R = ωq/ωp of a solid beam filling u = τa in
// a tunnel w = τb (τ = βe/γ0), from the eigenvalue T of the space-charge wave:
//     Ta·J1(Ta)/J0(Ta) = u·(I1(u)K0(w) + K1(u)I0(w)) / (K0(u)I0(w) − I0(u)K0(w)),
//     R = 1/√(1 + (T/τ)²).
double BranchMihranReduction(double u, double w);
// T/τ of the same equation (the exponential kernel's Γ at γ0 = 1).
double BranchMihranRadialRatio(double u, double w);

// R² of charged disks of radius a in a tunnel of radius b: the longitudinal
// field of a charge wave e^{iτz} averaged over the beam, relative to that of
// an infinitely wide beam:  R² = 1 − 2·I1(u)·(K1(u) + I1(u)·K0(w)/I0(w)).
double DiskReductionSquared(double u, double w);

// The n-th positive zero of J0 (n ≥ 1), to the last bits.
double BesselJ0Zero(int n);
