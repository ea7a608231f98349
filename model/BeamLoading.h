#pragma once
// A tube whose cavities are given by their impedance: each gap voltage is
// computed from the beam as it arrives at the gap (docs/physics.md,
// "Beam-loaded cavities").
//
// Phasors are of e^{jωt} referred to the arrival of the unperturbed beam at
// the gap (φ = ωt − z).  The gap voltage Ṽ is the accelerating one: a
// particle gains e·M·Re(Ṽ·e^{jnφ}); the model's kick −AM·sin(n(φ − ψ)) is
// Ṽ = V·e^{j(π/2 − nψ)}, AM = M·V/V0.  The first harmonic of the beam's
// (electron) current is ĩ_n = 2·I0·⟨e^{−jnφ}⟩, and a cavity of impedance Z
// at n·f answers the induced current M·ĩ_n with Ṽ = −Z·M·ĩ_n, so that the
// beam gives it the power ½·Re(Z)·|M·ĩ_n|².

#include <complex>
#include <cstdint>
#include <vector>

#include "Calculation.h"
#include "TubeDesign.h"

// Z(f) = (R/Q)·Q / (1 + 2jQ·(f − f_res)/f_res) of a cavity at frequency f (Hz):
// ohms, the loaded Q.
std::complex<double> CavityImpedance(const CTubeCavity& cavity, double frequency);

// Q0 of a loaded cavity: the wall loss's Q, from 1/Q = 1/Q_ext + 1/Q0
// (+∞ when the cavity has no wall loss).
double CavityWallQ(const CTubeCavity& cavity);

// What one gap did in a run of the tube.
struct CCavityReport {
    std::complex<double> m_voltage;   // Ṽ, the gap voltage (V)
    std::complex<double> m_induced;   // M·ĩ_n, the induced current at the gap (A)
    double m_dAmplitude = 0.0;        // |Ṽ| (V)
    double m_dPhase = 0.0;            // ψ (radians)
    double m_dModulation = 0.0;       // AM = M·|Ṽ|/V0
    double m_dCoupling = 0.0;         // M at the cavity's harmonic
};

// The whole tube: power flow, efficiency, gain.
struct CTubeReport {
    bool m_bLoaded = false;   // some cavity is given by its impedance
    bool m_bDriven = false;   // the input cavity has a generator (gain is defined)
    bool m_bOutput = false;   // the output cavity is loaded (power to the load is defined)
    std::vector<CCavityReport> m_cavities;  // tube order; filled up to the last gap reached
    double m_dBeamPower = 0.0;    // I0·V0 (W)
    double m_dDrivePower = 0.0;   // available power of the generator (W)
    double m_dInputPower = 0.0;   // the power the input cavity takes from it (W)
    double m_dBeamLoss = 0.0;     // kinetic power the particles give up at the output gap (W)
    double m_dOutputPower = 0.0;  // power to the load, |Ṽ|²/(2·(R/Q)·Q_ext) (W)
    double m_dWallLoss = 0.0;     // output cavity's wall loss, |Ṽ|²/(2·(R/Q)·Q0) (W)
    double m_dElectronicEfficiency = 0.0;  // m_dBeamLoss / m_dBeamPower
    double m_dCircuitEfficiency = 0.0;     // load / (load + walls) = Q/Q_ext
    double m_dEfficiency = 0.0;            // load / beam power
    double m_dGainDb = 0.0;                // 10·lg(output / drive)
    // The breakdown of the one-pass solution: a gap stopped or turned back a
    // particle (results.m_nBreakdownCause, m_nOutputStopped); then the
    // figures above are not-a-number.
    bool m_bBroken = false;
};

// Runs the tube (checked with CheckTube) at the drive frequency
// tube.m_dFrequency, every loaded gap set from the beam in one pass.  A tube
// without loaded cavities runs exactly as RunCalculation(TubeToInput(tube)).
RunOutcome RunTube(const CTube& tube, CCalcResults& results, CTubeReport& report,
                   IProgressSink& progress, const CCalcOptions& options);

// Whether the tube has any cavity given by its impedance.
bool HasLoadedCavities(const CTube& tube);
