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
};
enum LocalAlgorithm : int32_t {
    LOCAL_BOBYQA = 0,  // "bobyqa": quadratic models within the bounds
    LOCAL_SBPLX = 1,   // "sbplx": simplex on subspaces
};

struct COptimiseSettings {
    // The defaults: in bench/optimise_bench (docs/batch.md has its table)
    // direct-l+bobyqa found the known best on six of seven problems at 300
    // and at 1000 evaluations, and 1000 found a better set than 300 on the
    // wide bounds of the manual's example; mlsl (its starts are a fixed
    // low-discrepancy sequence, the same for every seed) stalls there.
    GlobalAlgorithm m_nGlobal = GLOBAL_DIRECT_L;
    LocalAlgorithm m_nLocal = LOCAL_BOBYQA;
    // Runs in all; the global stage takes m_dGlobalShare of them, the polish
    // the rest and whatever the global stage left.
    int64_t m_nEvaluations = 1000;
    double m_dGlobalShare = 0.75;
    double m_dTolerance = 1e-6;  // relative tolerance of the polish, on the values and the figure
    uint64_t m_nSeed = 1;        // for the stochastic algorithms
    // The polish starts from this many of the global stage's best sets that
    // lie apart (a tenth of the box in some variable), sharing its budget.
    int32_t m_nPolishStarts = 1;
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
    // The base set and its settings with the best values (the base when none).
    CCalcInput m_bestInput{};
};

// Optimises a checked problem (CheckExploreProblem, at least one variable).
// Evaluations run one after another, each on every thread given: the same
// call gives the same history whatever the thread count.  progress may be empty.
COptimiseResult RunOptimisation(const CExploreProblem& problem, const COptimiseSettings& settings,
                                const CExploreOptions& options, const OptimiseProgress& progress);
