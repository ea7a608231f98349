#pragma once
// Optimisation of a tube with cavities given by their impedance: the gain or
// the output power at the drive frequency, or the −1 dB bandwidth of the
// response over a sweep, maximised over cavity resonant frequencies, loaded
// Q and positions within bounds (NLopt's BOBYQA from the tube's own values:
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
};

enum TubeVariableKind : int32_t {
    TUBE_VARY_FREQUENCY = 0,  // "frequency": a cavity's resonance (Hz)
    TUBE_VARY_Q = 1,          // "q": its loaded Q (q_ext kept)
    TUBE_VARY_POSITION = 2,   // "position": the centre of its gap (m)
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

// "gain", "output-power", "bandwidth".
[[nodiscard]] bool ParseTubeObjective(std::string_view text, TubeObjective& objective);
// KIND:CAVITY:LOW:HIGH, the cavity 1-based: "frequency:2:2.99e9:3.01e9".
[[nodiscard]] bool ParseTubeVariable(std::string_view text, CTubeVariable& variable,
                                     std::string& error);

// Checks the settings against the tube (the cavities exist and are given by
// their impedance for frequency and Q, bounds ordered and within the keys'
// ranges, a sweep for the bandwidth); empty when they can run, else why not.
std::string CheckTubeOptimise(const CTube& tube, const CTubeOptimiseSettings& settings);

// The objective of one tube (NaN when the tube is outside its limits or
// its run breaks down).
double EvaluateTube(const CTube& tube, const CTubeOptimiseSettings& settings);

CTubeOptimiseResult OptimiseTube(const CTube& tube, const CTubeOptimiseSettings& settings);
