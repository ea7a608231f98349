#pragma once
// Optimisation over runs of the model: a global stage, then a local polish.
//
// Every function here is safe to call from any thread; optimisations share
// nothing, so several may run at once.  Nothing throws.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/Sweep.h"
#include "explore/Variables.h"

// ---------------------------------------------------------------------------
// Optimisation (NLopt): maximises the objective over the variables' bounds.

enum GlobalAlgorithm : int32_t {
    GLOBAL_DIRECT_L = 0,  // "direct-l": deterministic, divides the box
    GLOBAL_CRS2 = 1,      // "crs2": controlled random search (seeded)
    GLOBAL_MLSL = 2,      // "mlsl": multi-level single linkage over low-discrepancy starts, each
                          // polished by the local algorithm
    GLOBAL_HYBRID = 3,    // "hybrid": direct-l on part of the stage, then a Latin hypercube
                          // sample of the box (seeded); polished from several sets apart
};
enum LocalAlgorithm : int32_t {
    LOCAL_BOBYQA = 0,  // "bobyqa": quadratic models within the bounds
    LOCAL_SBPLX = 1,   // "sbplx": simplex on subspaces
};

struct COptimiseSettings {
    // The defaults: in bench/optimise_bench (docs/batch.md has its table)
    // hybrid+bobyqa found the known best on all seven problems in every seed
    // (20 seeds, 1000 evaluations).  direct-l alone never finds the narrow
    // ridge of the three-variable problem; a sample alone misses the noisy
    // tops of the space-charge problems, which DIRECT's division of the box
    // reaches.
    GlobalAlgorithm m_nGlobal = GLOBAL_HYBRID;
    LocalAlgorithm m_nLocal = LOCAL_BOBYQA;
    // Runs in all; the global stage takes m_dGlobalShare of them, the polish
    // the rest and whatever the global stage left.  A negative share is the
    // algorithm's own: 0.6 for hybrid, 0.75 for the others.
    int64_t m_nEvaluations = 1000;
    double m_dGlobalShare = -1.0;
    double m_dTolerance = 1e-6;  // relative tolerance of the polish, on the values and the figure
    uint64_t m_nSeed = 1;        // for the stochastic algorithms and the hybrid's sample
    // The polish starts from this many of the global stage's best sets that
    // lie apart; 0 is the algorithm's own: 8 for hybrid, 1 for the others.
    // With several starts each is first polished m_nScreen evaluations at
    // most, then the best set found is polished with what is left.
    int32_t m_nPolishStarts = 0;
    int64_t m_nScreen = 30;
    // hybrid: the part of its global stage that DIRECT-L takes; the sample
    // takes the rest.
    double m_dDirectShare = 0.4;
    // The last stage: DIRECT-L over every evaluation the polish left, in a
    // box around the best set spanned by the sets whose figure lies within
    // this fraction of the best (half as wide again each way): on a rough
    // top the polish ends early on a ripple.  Negative is the algorithm's
    // own: 1.5e-3 for hybrid, 0 (no last stage) for the others.
    double m_dFinalBand = -1.0;
};

// The global share, the polish starts and the last stage's band that
// settings give (their own or the algorithm's).
double GlobalShareOf(const COptimiseSettings& settings);
int32_t PolishStartsOf(const COptimiseSettings& settings);
double FinalBandOf(const COptimiseSettings& settings);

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
    // The base set and its settings with the best values (the base when none).
    CCalcInput m_bestInput{};
};

// Optimises a checked problem (CheckExploreProblem, at least one variable).
// Evaluations run one after another, each on every thread given: the same
// call gives the same history whatever the thread count.  progress may be empty.
COptimiseResult RunOptimisation(const CExploreProblem& problem, const COptimiseSettings& settings,
                                const CExploreOptions& options, const OptimiseProgress& progress);
