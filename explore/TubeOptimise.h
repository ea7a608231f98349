#pragma once
// Optimisation of a tube: with cavities given by their impedance, the gain or
// the output power at the drive frequency, or the −1 dB bandwidth of the
// response over a sweep, maximised over cavity resonant frequencies, loaded
// Q and positions; for any tube with an output gap, its electronic efficiency
// over the gap voltages, phases and positions of the cavities, within bounds (NLopt's BOBYQA from the tube's own values:
// deterministic, no seed).  Not in the browser edition (no NLopt there).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/TubeDesign.h"

enum TubeObjective : int32_t {
    TUBE_GAIN = 0,          // "gain": dB at tube.m_dFrequency
    TUBE_OUTPUT_POWER = 1,  // "output-power": W to the load at tube.m_dFrequency
    TUBE_BANDWIDTH = 2,     // "bandwidth": the −1 dB width (Hz) over the sweep
    // "efficiency": the electronic efficiency of the output gap; a set whose
    // output gap stops or reflects a particle, or whose run breaks down, is
    // infeasible and never the best.
    TUBE_EFFICIENCY = 3,
};

enum TubeVariableKind : int32_t {
    TUBE_VARY_FREQUENCY = 0,  // "frequency": a cavity's resonance (Hz)
    TUBE_VARY_Q = 1,          // "q": its loaded Q (q_ext kept)
    TUBE_VARY_POSITION = 2,   // "position": the centre of its gap (m)
    TUBE_VARY_VOLTAGE = 3,    // "voltage": its gap voltage (V), a cavity given by its voltage
    TUBE_VARY_PHASE = 4,      // "phase": its phase ψ (rad), the same
};

struct CTubeVariable {
    TubeVariableKind m_nKind = TUBE_VARY_FREQUENCY;
    int32_t m_nCavity = 0;  // 0-based
    double m_dLow = 0.0;
    double m_dHigh = 0.0;
};

struct CTubeOptimiseSettings {
    TubeObjective m_nObjective = TUBE_GAIN;
    std::vector<CTubeVariable> m_variables;
    int32_t m_nEvaluations = 200;
    // The sweep of the bandwidth objective (Hz, points).
    double m_dSweepLow = 0.0;
    double m_dSweepHigh = 0.0;
    int32_t m_nSweepPoints = 0;
    int32_t m_nThreads = 0;  // of each sweep; 0: every core
};

struct CTubeOptimiseResult {
    CTube m_best;              // the tube with the best values
    double m_dBest = 0.0;      // its objective (dB, W or Hz); NaN when no set was feasible
    int32_t m_nEvaluations = 0;
};

// "gain", "output-power", "bandwidth", "efficiency".
[[nodiscard]] bool ParseTubeObjective(std::string_view text, TubeObjective& objective);
// KIND:CAVITY:LOW:HIGH, the cavity 1-based: "frequency:2:2.99e9:3.01e9",
// "voltage:2:0:3000", "phase:2:0:6.283185307179586", "position:2:0.02:0.05".
[[nodiscard]] bool ParseTubeVariable(std::string_view text, CTubeVariable& variable,
                                     std::string& error);

// Checks the settings against the tube (the cavities exist and are given by
// their impedance for frequency and Q, by their voltage for voltage and phase,
// bounds ordered and within the keys' ranges, a sweep for the bandwidth, an
// output gap for the efficiency); empty when they can run, else why not.
std::string CheckTubeOptimise(const CTube& tube, const CTubeOptimiseSettings& settings);

// The objective of one tube (NaN when the tube is outside its limits or
// its run breaks down).
double EvaluateTube(const CTube& tube, const CTubeOptimiseSettings& settings);

CTubeOptimiseResult OptimiseTube(const CTube& tube, const CTubeOptimiseSettings& settings);
