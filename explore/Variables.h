#pragma once
// Free variables of a parameter set, named like the batch program's options;
// figures of merit computed from a run; a problem (the base set, its variables
// and its objective); one axis of a grid; the rows of the sweep and history
// tables.  The sweeps and the optimiser over them are in explore/Sweep.h and
// explore/Optimise.h.  No Qt, no files: front ends (the batch program, the
// Python module, the window) read and write.
//
// Every function here is safe to call from any thread.  Nothing throws.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/CalcParams.h"
#include "model/Calculation.h"
#include "model/ModelSettings.h"

inline constexpr double EXPLORE_TWO_PI = 6.283185307179586;

// ---------------------------------------------------------------------------
// Free variables, named like the batch program's options.

enum ExploreVariableKind : int32_t {
    EXPLORE_LENGTH = 0,         // "length K": m_adLength[K − 1] (relative units of z)
    EXPLORE_MODULATION = 1,     // "am K": m_adModulation[K − 1], 0 … 1
    EXPLORE_PHASE = 2,          // "phase K": m_adPhase[K − 1] (radians)
    EXPLORE_PLASMA_FREQ = 3,    // "plasma-freq": m_dPlasmaFreq, 0 … 1
    EXPLORE_COULOMB_DECAY = 4,  // "coulomb-decay": m_dCoulombDecay (1 per unit of z), 0 … 20
    // The output gap's model settings (ModelSettings.h), for a problem whose
    // settings have the output gap on.
    EXPLORE_OUTPUT_MODULATION = 5,  // "output-am": m_dOutputModulation (M·V2/V0), 0 … 10
    EXPLORE_OUTPUT_PHASE = 6,       // "output-phase": m_dOutputPhase (radians)
};

// Bounds of a length when none are given (relative units of z): the limits
// allow any finite length, an optimiser needs a box.
inline constexpr double EXPLORE_DEFAULT_LENGTH_LOW = 0.0;
inline constexpr double EXPLORE_DEFAULT_LENGTH_HIGH = 100.0;

struct CExploreVariable {
    ExploreVariableKind m_nKind = EXPLORE_LENGTH;
    int32_t m_nColumn = -1;  // drift tube − 1 (0 … 8) for length, am and phase; −1 otherwise
    double m_dLow = 0.0;     // bounds, both included, in the variable's unit
    double m_dHigh = 0.0;
    // A phase over one whole period (high − low = 2π, the default 0 … 2π): the
    // optimiser may cross either end and every value is wrapped into
    // [low, low + 2π) before it runs.  Sweeps use their values as given.
    bool m_bPeriodic = false;
};

// "length 1", "am 2", "phase 3", "plasma-freq", "coulomb-decay".
std::string ExploreVariableName(const CExploreVariable& variable);

// The variable with its default bounds: the limits (AM 0 … 1, plasma frequency
// 0 … 1, Coulomb decay 0 … 20), lengths EXPLORE_DEFAULT_LENGTH_LOW … _HIGH,
// phases 0 … 2π, periodic.
CExploreVariable DefaultExploreVariable(ExploreVariableKind kind, int32_t nColumn);

// A variable by name, "NAME" (default bounds) or "NAME=LOW:HIGH", as --vary
// takes it: "length 1=1:400", "phase 2", "am 1=0:0.5".  A phase with
// HIGH − LOW = 2π is periodic.  Refuses an unknown name, a tube outside 1 … 9,
// LOW > HIGH, and bounds outside the limits.  error: one line, no line end.
[[nodiscard]] bool ParseExploreVariable(std::string_view text, CExploreVariable& variable,
                                        std::string& error);

// The variable in a set with its settings.  The forms with the set alone
// leave a setting's variable untouched and give not-a-number for it.
void SetExploreVariable(CCalcInput& input, const CExploreVariable& variable, double dValue);
double GetExploreVariable(const CCalcInput& input, const CExploreVariable& variable);
void SetExploreVariable(CCalcParams& params, const CExploreVariable& variable, double dValue);
double GetExploreVariable(const CCalcParams& params, const CExploreVariable& variable);

// ---------------------------------------------------------------------------
// Figures of merit.

enum ObjectiveQuantity : int32_t {
    OBJECTIVE_HARMONIC = 0,  // I_n/I_0 of harmonic m_nHarmonic
    OBJECTIVE_OUTPUT = 1,    // the output factor
    OBJECTIVE_EFFICIENCY = 2,  // the electronic efficiency of the output gap ("efficiency")
};

struct CObjective {
    ObjectiveQuantity m_nQuantity = OBJECTIVE_HARMONIC;
    int32_t m_nHarmonic = 1;  // 1 … 20, for OBJECTIVE_HARMONIC
    // The largest value along the last drift tube, with its z ("-max"), or the
    // value in the last row ("-end").
    bool m_bMax = false;
};

// "i1-end", "i3-max", "output-end", "output-max", "efficiency".
std::string ObjectiveName(const CObjective& objective);
// Parses the names above (harmonic 1 … 20).
[[nodiscard]] bool ParseObjective(std::string_view text, CObjective& objective, std::string& error);

// What one run gives.  A run whose particles stop (the run's breakdown record),
// or whose output gap stops or turns back a particle, is infeasible: its
// figure and z are not-a-number and it is never a best.
struct CEvaluation {
    std::vector<double> m_adValues;  // the variables' values as run (phases wrapped)
    double m_dFigure = std::numeric_limits<double>::quiet_NaN();  // the objective
    // z of the largest value for "-max" objectives, of the last row for "-end"
    // (relative units of z).
    double m_dZ = std::numeric_limits<double>::quiet_NaN();
    bool m_bFeasible = false;
    // The largest I_n/I_0 (n = 1 … H) and output factor along the last drift
    // tube, over its rows that are numbers (not-a-number when none is).
    std::vector<double> m_adMaxHarmonic;
    double m_dMaxOutput = std::numeric_limits<double>::quiet_NaN();
    int32_t m_nStage = 0;  // optimisation: 0 the global stage, 1 the local polish
};

// The figures of a completed run of params.
CEvaluation EvaluateResults(const CCalcParams& params, const CCalcResults& results,
                            const CObjective& objective);

// ---------------------------------------------------------------------------
// A problem: the base set, the free variables and the objective.

struct CExploreProblem {
    CCalcParams m_base{};                       // every field not varied (within the limits)
    CModelSettings m_settings{};                // the model every set runs with
    std::vector<CExploreVariable> m_variables;  // in column order of tables and histories
    CObjective m_objective;
};

// Checks what no single variable can: the base set within the limits, each
// variable's tube used by the set (K ≤ resonators − 1), no variable twice, the
// objective's harmonic computed by the set (n ≤ m_nHarmonics).
[[nodiscard]] bool CheckExploreProblem(const CExploreProblem& problem, std::string& error);

// The base set with the values of one set of the variables applied (no wrap).
CCalcParams ApplyExploreValues(const CExploreProblem& problem, const std::vector<double>& values);
// The same with the problem's settings, the settings' variables applied too:
// what a run of those values runs.
CCalcInput ApplyExploreInput(const CExploreProblem& problem, const std::vector<double>& values);

// ---------------------------------------------------------------------------
// One axis of a grid.

// One axis of a grid: "NAME=START:STOP:COUNT"; the values are START + (STOP −
// START) × i / (COUNT − 1), i = 0 … COUNT − 1, the ends exact (COUNT = 1:
// START only).
struct CSweepAxis {
    CExploreVariable m_variable;
    double m_dStart = 0.0;
    double m_dStop = 0.0;
    int64_t m_nCount = 0;
};
[[nodiscard]] bool ParseSweepAxis(std::string_view text, CSweepAxis& axis, std::string& error);

// ---------------------------------------------------------------------------
// Tables (CSV text, one line each, ending in '\n'): the variables by name, the
// objective by name, "z" for "-max" objectives, "max I1" … "max IH", "max
// output", "feasible"; histories start with "evaluation" and "stage".
// Variable values are written in the shortest form that reads back to the same
// double, figures as the shortest form of the stored float, "nan" for not-a-number.
std::string SweepTableHeader(const CExploreProblem& problem);
std::string SweepTableRow(const CExploreProblem& problem, const CEvaluation& evaluation);
std::string HistoryTableHeader(const CExploreProblem& problem);
std::string HistoryTableRow(const CExploreProblem& problem, int64_t nIndex,
                            const CEvaluation& evaluation);
