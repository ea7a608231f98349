#pragma once
// Runs of sets of values of a problem's variables: one set (EvaluateSet), and
// sweeps over a grid or a list of sets spread over the threads.
//
// Every function here is safe to call from any thread; sweeps share nothing,
// so several may run at once.  Nothing throws.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/Variables.h"
#include "model/CalcOptions.h"
#include "model/CalcParams.h"

// How runs compute.
struct CExploreOptions {
    int32_t m_nThreads = 0;  // threads in all, 1 … 256; 0 = every core
    // Set from any thread to stop: runs in flight stop between rows, no new
    // run starts; what is done is kept.
    const std::atomic<bool>* m_pbCancel = nullptr;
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
