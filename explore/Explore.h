#pragma once
// Design exploration over runs of the model: free variables of a parameter set,
// figures of merit computed from a run, sweeps over a grid or a list of sets,
// and optimisation (a global stage, then a local polish).  No Qt, no files:
// front ends (the batch program, the Python module, the window) read and write.
//
// Every function here is safe to call from any thread; sweeps and
// optimisations share nothing, so several may run at once.  Nothing throws.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/CalcOptions.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"

inline constexpr double EXPLORE_TWO_PI = 6.283185307179586;

// ---------------------------------------------------------------------------
// Free variables, named like the batch program's options.

enum ExploreVariableKind : int32_t {
    EXPLORE_LENGTH = 0,         // "length K": m_adLength[K − 1] (relative units of z)
    EXPLORE_MODULATION = 1,     // "am K": m_adModulation[K − 1], 0 … 1
    EXPLORE_PHASE = 2,          // "phase K": m_adPhase[K − 1] (radians)
    EXPLORE_PLASMA_FREQ = 3,    // "plasma-freq": m_dPlasmaFreq, 0 … 1
    EXPLORE_COULOMB_DECAY = 4,  // "coulomb-decay": m_dCoulombDecay (1 per unit of z), 0 … 20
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

void SetExploreVariable(CCalcParams& params, const CExploreVariable& variable, double dValue);
double GetExploreVariable(const CCalcParams& params, const CExploreVariable& variable);

// ---------------------------------------------------------------------------
// Figures of merit.

enum ObjectiveQuantity : int32_t {
    OBJECTIVE_HARMONIC = 0,  // I_n/I_0 of harmonic m_nHarmonic
    OBJECTIVE_OUTPUT = 1,    // the output factor
};

struct CObjective {
    ObjectiveQuantity m_nQuantity = OBJECTIVE_HARMONIC;
    int32_t m_nHarmonic = 1;  // 1 … 20, for OBJECTIVE_HARMONIC
    // The largest value along the last drift tube, with its z ("-max"), or the
    // value in the last row ("-end").
    bool m_bMax = false;
};

// "i1-end", "i3-max", "output-end", "output-max".
std::string ObjectiveName(const CObjective& objective);
// Parses the names above (harmonic 1 … 20).
[[nodiscard]] bool ParseObjective(std::string_view text, CObjective& objective, std::string& error);

// What one run gives.  A run whose particles stop (the run's breakdown record)
// is infeasible: its figure and z are not-a-number and it is never a best.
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
    std::vector<CExploreVariable> m_variables;  // in column order of tables and histories
    CObjective m_objective;
};

// Checks what no single variable can: the base set within the limits, each
// variable's tube used by the set (K ≤ resonators − 1), no variable twice, the
// objective's harmonic computed by the set (n ≤ m_nHarmonics).
[[nodiscard]] bool CheckExploreProblem(const CExploreProblem& problem, std::string& error);

// The base set with the values of one set of the variables applied (no wrap).
CCalcParams ApplyExploreValues(const CExploreProblem& problem, const std::vector<double>& values);

// How runs compute.
struct CExploreOptions {
    int32_t m_nThreads = 0;  // threads in all, 1 … 256; 0 = every core
    // Set from any thread to stop: runs in flight stop between rows, no new
    // run starts; what is done is kept.
    const std::atomic<bool>* m_pbCancel = nullptr;
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    // Sweeps: runs side by side, their kernels sharing the threads; 0 = the
    // choice of PlanSweep.  For measurements and for callers that spread
    // sweeps over several processes.
    int32_t m_nRunsAtOnce = 0;
};

enum ExploreOutcome : int32_t {
    EXPLORE_COMPLETE = 0,
    EXPLORE_CANCELLED = 1,      // the cancel flag, or the sweep's callback asked to stop
    EXPLORE_OUT_OF_MEMORY = 2,  // a run could not obtain memory for its results
};

// One run of a set of values (a problem already checked), on options.m_nThreads
// threads.  *pOutcome (when not null) tells whether the run completed; a run
// cancelled or short of memory gives an infeasible evaluation.
CEvaluation EvaluateSet(const CExploreProblem& problem, const std::vector<double>& values,
                        const CExploreOptions& options, ExploreOutcome* pOutcome = nullptr);

// ---------------------------------------------------------------------------
// Sweeps.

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

inline constexpr int64_t SWEEP_MAX_SETS_UNFORCED = 1000000;

// The sets of a sweep: a grid of one to three axes (the first axis varies
// slowest, as nested loops in the order given), or a list of sets.
struct CSweepSets {
    std::vector<CSweepAxis> m_axes;
    std::vector<std::vector<double>> m_list;  // used when m_axes is empty
};

// The problem's variables for a grid: one per axis, in axis order.
std::vector<CExploreVariable> SweepVariables(const CSweepSets& sets);
// Number of sets (a grid's product saturates at INT64_MAX).
int64_t SweepSetCount(const CSweepSets& sets);
// The values of set nIndex (0 … count − 1), in the order of the variables.
std::vector<double> SweepSetValues(const CSweepSets& sets, int64_t nIndex);

// Reads a list of sets from CSV text: a header of variable names ("length 1,
// phase 2"), then one line of numbers per set.  Blank lines are skipped.
[[nodiscard]] bool ParseSweepSetsCsv(std::string_view text,
                                     std::vector<CExploreVariable>& variables,
                                     std::vector<std::vector<double>>& list, std::string& error);

// Checks a sweep before anything runs: one to three axes or a non-empty list
// whose sets have one value per variable, no empty axis, at most
// SWEEP_MAX_SETS_UNFORCED sets unless bForce, and every set, applied to the
// base, within the limits (the first one outside is named).  A cancel flag set
// while the sets are checked stops the check: false, error "прервано".
[[nodiscard]] bool CheckSweep(const CExploreProblem& problem, const CSweepSets& sets, bool bForce,
                              std::string& error, const std::atomic<bool>* pbCancel = nullptr);

// How a sweep spreads over the threads: nRunsAtOnce runs side by side, each
// run's kernel on nKernelThreads threads.
struct CSweepSchedule {
    int32_t m_nRunsAtOnce = 1;
    int32_t m_nKernelThreads = 1;
};
CSweepSchedule PlanSweep(const CCalcParams& base, int64_t nSets, int32_t nThreads);

// Called on the caller's thread for each finished set, in grid order (index 0,
// 1, 2, …).  Returning false stops the sweep (outcome EXPLORE_CANCELLED).
using SweepCallback = std::function<bool(int64_t nIndex, const CEvaluation& evaluation)>;
// Called on the caller's thread after each set: sets done and in all.
using SweepProgress = std::function<void(int64_t nDone, int64_t nTotal)>;

struct CSweepSummary {
    ExploreOutcome m_nOutcome = EXPLORE_COMPLETE;
    int64_t m_nDone = 0;   // sets handed to the callback
    int64_t m_nBest = -1;  // index of the best feasible set, −1 when none was feasible
    CEvaluation m_best;
};

// Runs every set of a checked sweep (CheckExploreProblem with the sweep's
// variables, CheckSweep).  progress may be empty.
CSweepSummary RunSweep(const CExploreProblem& problem, const CSweepSets& sets,
                       const CExploreOptions& options, const SweepCallback& callback,
                       const SweepProgress& progress);

// ---------------------------------------------------------------------------
// Optimisation (NLopt): maximises the objective over the variables' bounds.

enum GlobalAlgorithm : int32_t {
    GLOBAL_DIRECT_L = 0,  // "direct-l": deterministic, divides the box
    GLOBAL_CRS2 = 1,      // "crs2": controlled random search (seeded)
    GLOBAL_MLSL = 2,      // "mlsl": multi-level single linkage over low-discrepancy starts, each
                          // polished by the local algorithm
};
enum LocalAlgorithm : int32_t {
    LOCAL_BOBYQA = 0,  // "bobyqa": quadratic models within the bounds
    LOCAL_SBPLX = 1,   // "sbplx": simplex on subspaces
};

struct COptimiseSettings {
    GlobalAlgorithm m_nGlobal = GLOBAL_DIRECT_L;
    LocalAlgorithm m_nLocal = LOCAL_BOBYQA;
    // Runs in all; the global stage takes three quarters, the polish the rest
    // and whatever the global stage left.
    int64_t m_nEvaluations = 300;
    double m_dTolerance = 1e-6;  // relative tolerance of the polish, on the values and the figure
    uint64_t m_nSeed = 1;        // for the stochastic algorithms
};

// "direct-l+bobyqa", "crs2+sbplx", …: global, "+", local.
[[nodiscard]] bool ParseAlgorithm(std::string_view text, COptimiseSettings& settings,
                                  std::string& error);
std::string AlgorithmName(const COptimiseSettings& settings);

// Called on the caller's thread after each evaluation.
using OptimiseProgress =
    std::function<void(int64_t nDone, int64_t nBudget, const CEvaluation& last, double dBest)>;

struct COptimiseResult {
    ExploreOutcome m_nOutcome = EXPLORE_COMPLETE;
    std::vector<CEvaluation> m_history;  // every evaluation, in the order run
    int64_t m_nBest = -1;                // index of the best feasible one, −1 when none was
    CCalcParams m_bestParams{};          // the base with the best values (the base when none)
};

// Optimises a checked problem (CheckExploreProblem, at least one variable).
// Evaluations run one after another, each on every thread given: the same
// call gives the same history whatever the thread count.  progress may be empty.
COptimiseResult RunOptimisation(const CExploreProblem& problem, const COptimiseSettings& settings,
                                const CExploreOptions& options, const OptimiseProgress& progress);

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
