// How often each optimiser finds the global best of problems whose best is
// known from an exhaustive sweep.  For every problem: a dense grid over the
// box, then a tight polish (sbplx to 1e-12) from the best grid points, gives
// the known optimum; then every algorithm runs from every seed with the same
// budget, and a run succeeds when its best is within 1e-4 of the known
// optimum.  The table (Markdown) goes to standard output.
//
//   build/bench/optimise_bench [--evaluations N] [--seeds S] [--threads T]
//                              [--polish-starts K] [--tolerance X] [--global-share F]
//                              [--screen E] [--direct-share F] [--final-band F]
//                              [--algorithms A,B,…] [--problems TEXT] [--verbose 1]
//
// --global-share, --polish-starts and --final-band default to each
// algorithm's own; --problems runs only the problems whose names contain
// TEXT; --verbose 1 writes every run's best, its gap and the evaluations it
// used to standard error.
//
// Evaluations run on one thread each; seeds run side by side on T threads
// (NLopt's random generator is per thread, seeded by each run).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlopt.h>

#include "explore/Optimise.h"
#include "explore/Sweep.h"
#include "explore/Variables.h"
#include "model/CalcParams.h"

namespace {

constexpr double kSuccessGap = 1e-4;

struct CProblemDef {
    const char* szName;
    int32_t nResonators;
    double dPlasmaFreq;
    SpaceChargeModel nSpaceCharge;
    const char* szObjective;
    std::vector<const char*> variables;
    std::vector<int64_t> grid;  // points per variable of the exhaustive sweep
};

struct CKnown {
    double dBest = -1.0;
    std::vector<double> values;
    bool bOnBound = false;
};

CExploreProblem MakeProblem(const CProblemDef& def) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = def.nResonators;
    problem.m_base.m_dPlasmaFreq = def.dPlasmaFreq;
    problem.m_settings.m_nSpaceCharge = def.nSpaceCharge;
    std::string error;
    if (!ParseObjective(def.szObjective, problem.m_objective, error))
        std::fprintf(stderr, "%s\n", error.c_str()), std::exit(1);
    for (const char* text : def.variables) {
        CExploreVariable variable;
        if (!ParseExploreVariable(text, variable, error))
            std::fprintf(stderr, "%s\n", error.c_str()), std::exit(1);
        problem.m_variables.push_back(variable);
    }
    if (!CheckExploreProblem(problem, error))
        std::fprintf(stderr, "%s: %s\n", def.szName, error.c_str()), std::exit(1);
    return problem;
}

double Upper(const CExploreVariable& variable) {
    return variable.m_bPeriodic ? variable.m_dLow + EXPLORE_TWO_PI : variable.m_dHigh;
}

// The figure of a set, for the tight polish (infeasible sets are the worst).
struct CPolishContext {
    const CExploreProblem* pProblem;
    const CExploreOptions* pOptions;
};
double PolishFigure(unsigned n, const double* x, double*, void* data) {
    const CPolishContext& context = *static_cast<CPolishContext*>(data);
    std::vector<double> values(x, x + n);
    for (unsigned i = 0; i < n; ++i) {
        const CExploreVariable& variable = context.pProblem->m_variables[i];
        if (variable.m_bPeriodic)
            values[i] = variable.m_dLow +
                        std::fmod(std::fmod(values[i] - variable.m_dLow, EXPLORE_TWO_PI) +
                                      EXPLORE_TWO_PI,
                                  EXPLORE_TWO_PI);
    }
    const CEvaluation evaluation = EvaluateSet(*context.pProblem, values, *context.pOptions);
    return evaluation.m_bFeasible ? evaluation.m_dFigure : -1e9;
}

// The feasible figures of a sweep over the problem's variables, best first.
std::vector<std::pair<double, int64_t>> SweepFigures(const CExploreProblem& problem,
                                                     const CSweepSets& sets, int32_t nThreads) {
    CExploreProblem gridProblem = problem;
    gridProblem.m_variables = SweepVariables(sets);
    CExploreOptions options;
    options.m_nThreads = nThreads;
    std::vector<std::pair<double, int64_t>> figures;
    RunSweep(
        gridProblem, sets, options,
        [&](int64_t nIndex, const CEvaluation& evaluation) {
            if (evaluation.m_bFeasible)
                figures.emplace_back(evaluation.m_dFigure, nIndex);
            return true;
        },
        {});
    std::sort(figures.rbegin(), figures.rend());
    return figures;
}

// A tight polish (sbplx) from each of the twelve best points of a sweep, its
// first step the sweep's spacing; the best found is kept in known.
void PolishBestPoints(const CExploreProblem& problem, const CSweepSets& sets,
                      const std::vector<std::pair<double, int64_t>>& figures, CKnown& known) {
    CExploreOptions one;
    one.m_nThreads = 1;
    CPolishContext context{&problem, &one};
    const unsigned n = unsigned(problem.m_variables.size());
    const size_t nStarts = std::min<size_t>(12, figures.size());
    for (size_t s = 0; s < nStarts; ++s) {
        std::vector<double> x = SweepSetValues(sets, figures[s].second);
        nlopt_opt opt = nlopt_create(NLOPT_LN_SBPLX, n);
        std::vector<double> lo(n), hi(n), step(n);
        for (unsigned i = 0; i < n; ++i) {
            const CSweepAxis& axis = sets.m_axes[i];
            step[i] = (axis.m_dStop - axis.m_dStart) / double(axis.m_nCount - 1);
            lo[i] = problem.m_variables[i].m_dLow;
            hi[i] = Upper(problem.m_variables[i]);
            if (problem.m_variables[i].m_bPeriodic) {
                lo[i] = x[i] - EXPLORE_TWO_PI / 2;
                hi[i] = x[i] + EXPLORE_TWO_PI / 2;
            }
        }
        nlopt_set_lower_bounds(opt, lo.data());
        nlopt_set_upper_bounds(opt, hi.data());
        nlopt_set_initial_step(opt, step.data());
        nlopt_set_xtol_rel(opt, 1e-12);
        nlopt_set_ftol_abs(opt, 1e-13);
        nlopt_set_maxeval(opt, 4000);
        nlopt_set_max_objective(opt, PolishFigure, &context);
        double dFigure = -1e9;
        nlopt_optimize(opt, x.data(), &dFigure);
        nlopt_destroy(opt);
        const double dGrid = figures[s].first;
        const double dFound = std::max(dFigure, dGrid);
        if (dFound > known.dBest) {
            known.dBest = dFound;
            known.values = dFigure >= dGrid ? x : SweepSetValues(sets, figures[s].second);
        }
    }
}

// The grid over the whole box, a tight polish from its best points, then a
// fine grid around the best found (two steps of the first grid either way,
// a fortieth of a step apart; a 7.5th for three variables) and a tight
// polish from its best points: on a rough top the strips within 1e-4 of the
// best are narrower than the first grid's spacing, and a polish from the
// first grid's best points may end on a lower strip (the one-period
// problem's first grid, a tenth of a length unit apart, gave 7.6e-5 below
// the best its box holds).
CKnown FindKnownOptimum(const CProblemDef& def, const CExploreProblem& problem, int32_t nThreads) {
    CSweepSets sets;
    for (size_t i = 0; i < problem.m_variables.size(); ++i) {
        CSweepAxis axis;
        axis.m_variable = problem.m_variables[i];
        axis.m_dStart = problem.m_variables[i].m_dLow;
        axis.m_dStop = Upper(problem.m_variables[i]);
        axis.m_nCount = def.grid[i];
        sets.m_axes.push_back(axis);
    }
    CKnown known;
    PolishBestPoints(problem, sets, SweepFigures(problem, sets, nThreads), known);
    const unsigned n = unsigned(problem.m_variables.size());
    if (!known.values.empty()) {
        CSweepSets fine = sets;
        for (unsigned i = 0; i < n; ++i) {
            CSweepAxis& axis = fine.m_axes[i];
            const double dStep = (sets.m_axes[i].m_dStop - sets.m_axes[i].m_dStart) /
                                 double(sets.m_axes[i].m_nCount - 1);
            axis.m_dStart = std::max(problem.m_variables[i].m_dLow, known.values[i] - 2.0 * dStep);
            axis.m_dStop = std::min(Upper(problem.m_variables[i]), known.values[i] + 2.0 * dStep);
            axis.m_nCount = n <= 2 ? 161 : 31;
        }
        PolishBestPoints(problem, fine, SweepFigures(problem, fine, nThreads), known);
    }
    for (unsigned i = 0; i < n; ++i) {
        const double dLow = problem.m_variables[i].m_dLow;
        const double dHigh = Upper(problem.m_variables[i]);
        if (!problem.m_variables[i].m_bPeriodic &&
            (std::abs(known.values[i] - dLow) < 1e-6 * (dHigh - dLow) ||
             std::abs(known.values[i] - dHigh) < 1e-6 * (dHigh - dLow)))
            known.bOnBound = true;
    }
    return known;
}

struct CAlgorithmStats {
    int nSuccesses = 0;
    int nRuns = 0;
    double dWorstGap = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    int64_t nEvaluations = 1000;
    int nSeeds = 20;
    int32_t nThreads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    COptimiseSettings base;
    std::string only;  // the problems whose names contain this (all when empty)
    bool bVerbose = false;  // every run's best, its gap and the evaluations it used, to stderr
    std::vector<std::string> algorithms = {"hybrid+bobyqa", "hybrid+sbplx", "direct-l+bobyqa",
                                           "direct-l+sbplx", "crs2+bobyqa", "crs2+sbplx",
                                           "mlsl+bobyqa", "mlsl+sbplx"};
    for (int a = 1; a + 1 < argc; a += 2) {
        if (std::strcmp(argv[a], "--evaluations") == 0)
            nEvaluations = std::atoll(argv[a + 1]);
        else if (std::strcmp(argv[a], "--seeds") == 0)
            nSeeds = std::atoi(argv[a + 1]);
        else if (std::strcmp(argv[a], "--threads") == 0)
            nThreads = std::atoi(argv[a + 1]);
        else if (std::strcmp(argv[a], "--polish-starts") == 0)
            base.m_nPolishStarts = std::atoi(argv[a + 1]);
        else if (std::strcmp(argv[a], "--tolerance") == 0)
            base.m_dTolerance = std::atof(argv[a + 1]);
        else if (std::strcmp(argv[a], "--global-share") == 0)
            base.m_dGlobalShare = std::atof(argv[a + 1]);
        else if (std::strcmp(argv[a], "--screen") == 0)
            base.m_nScreen = std::atoll(argv[a + 1]);
        else if (std::strcmp(argv[a], "--direct-share") == 0)
            base.m_dDirectShare = std::atof(argv[a + 1]);
        else if (std::strcmp(argv[a], "--final-band") == 0)
            base.m_dFinalBand = std::atof(argv[a + 1]);
        else if (std::strcmp(argv[a], "--problems") == 0)
            only = argv[a + 1];
        else if (std::strcmp(argv[a], "--verbose") == 0)
            bVerbose = std::atoi(argv[a + 1]) != 0;
        else if (std::strcmp(argv[a], "--algorithms") == 0) {
            algorithms.clear();
            std::string list = argv[a + 1];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                algorithms.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        }
    }

    const std::vector<CProblemDef> problems = {
        {"two cavities, drift length", 2, 0.0, SPACE_CHARGE_PERIOD, "i1-end", {"length 1=1:60"},
         {6001}},
        {"three cavities, optimum inside", 3, 0.0, SPACE_CHARGE_PERIOD, "i1-end",
         {"length 1=1:20", "phase 2"}, {191, 253}},
        {"three cavities, optimum on a bound", 3, 0.0, SPACE_CHARGE_PERIOD, "i1-end",
         {"length 1=1:4", "phase 2"}, {121, 253}},
        {"three cavities, three variables", 3, 0.0, SPACE_CHARGE_PERIOD, "output-end",
         {"am 2=0:1", "length 1=1:20", "phase 2"}, {41, 58, 64}},
        {"space charge, one period", 3, 0.3, SPACE_CHARGE_PERIOD, "i1-end",
         {"length 1=1:30", "phase 2"}, {291, 253}},
        {"space charge, train of bunches", 3, 0.3, SPACE_CHARGE_TRAIN, "i1-end",
         {"length 1=1:30", "phase 2"}, {291, 253}},
        {"four cavities, two phases", 4, 0.0, SPACE_CHARGE_PERIOD, "i1-max",
         {"phase 2", "phase 3"}, {253, 253}},
        {"space charge, wide bounds", 3, 0.3, SPACE_CHARGE_PERIOD, "i1-end",
         {"length 1=1:400", "phase 2"}, {3991, 64}},
    };

    std::string share = "each algorithm's own share", polish = "each algorithm's own number of";
    if (base.m_dGlobalShare >= 0.0)
        share = std::to_string(base.m_dGlobalShare);
    if (base.m_nPolishStarts > 0)
        polish = std::to_string(base.m_nPolishStarts);
    std::string band = "each algorithm's own band";
    if (base.m_dFinalBand >= 0.0)
        band = "a band of " + std::to_string(base.m_dFinalBand);
    std::printf("Budget %lld evaluations (%s of them for the global stage; hybrid: %g of that "
                "for DIRECT-L), polish from %s starts (screened with %lld evaluations each when "
                "several) to a relative tolerance of %g, then DIRECT-L over what is left near "
                "the best (%s), %d seeds; success: within %g of the known optimum.\n\n",
                (long long)nEvaluations, share.c_str(), base.m_dDirectShare, polish.c_str(),
                (long long)base.m_nScreen, base.m_dTolerance, band.c_str(), nSeeds, kSuccessGap);
    std::printf("| problem | known optimum |");
    for (const std::string& name : algorithms)
        std::printf(" %s |", name.c_str());
    std::printf("\n|---|---|");
    for (size_t a = 0; a < algorithms.size(); ++a)
        std::printf("---|");
    std::printf("\n");
    std::fflush(stdout);
    for (const CProblemDef& def : problems) {
        if (!only.empty() && std::string(def.szName).find(only) == std::string::npos)
            continue;
        const CExploreProblem problem = MakeProblem(def);
        const CKnown known = FindKnownOptimum(def, problem, nThreads);
        std::string where;
        for (size_t i = 0; i < known.values.size(); ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%.6g", i ? ", " : "", known.values[i]);
            where += text;
        }
        std::printf("| %s | %.6f at (%s)%s |", def.szName, known.dBest, where.c_str(),
                    known.bOnBound ? ", on a bound" : "");
        std::fflush(stdout);
        for (const std::string& algorithm : algorithms) {
            COptimiseSettings settings = base;
            std::string error;
            if (!ParseAlgorithm(algorithm, settings, error))
                return std::fprintf(stderr, "%s\n", error.c_str()), 1;
            settings.m_nEvaluations = nEvaluations;
            // A deterministic algorithm gives the same run for every seed: DIRECT,
            // and MLSL, whose starts are NLopt's low-discrepancy sequence.
            const bool bSeeded =
                settings.m_nGlobal == GLOBAL_CRS2 || settings.m_nGlobal == GLOBAL_HYBRID;
            const int nRuns = bSeeded ? nSeeds : 1;
            CAlgorithmStats stats;
            std::mutex mutex;
            std::atomic<int> next{0};
            std::vector<std::thread> workers;
            for (int32_t t = 0; t < std::min<int32_t>(nThreads, nRuns); ++t) {
                workers.emplace_back([&]() {
                    for (int s; (s = next.fetch_add(1)) < nRuns;) {
                        COptimiseSettings mine = settings;
                        mine.m_nSeed = uint64_t(s + 1);
                        CExploreOptions options;
                        options.m_nThreads = 1;
                        const COptimiseResult result =
                            RunOptimisation(problem, mine, options, {});
                        const double dFound =
                            result.m_nBest < 0 ? -1e9
                                               : result.m_history[size_t(result.m_nBest)].m_dFigure;
                        const double dGap = known.dBest - dFound;
                        std::lock_guard<std::mutex> lock(mutex);
                        if (bVerbose) {
                            std::string at;
                            if (result.m_nBest >= 0) {
                                for (const double dValue :
                                     result.m_history[size_t(result.m_nBest)].m_adValues) {
                                    char text[32];
                                    std::snprintf(text, sizeof text, " %.6f", dValue);
                                    at += text;
                                }
                            }
                            std::fprintf(stderr, "%s\t%s\tseed %d\t%.7f\tgap %.2e\tat%s\t%zu evaluations\n",
                                         def.szName, algorithm.c_str(), s + 1, dFound, dGap,
                                         at.c_str(), result.m_history.size());
                        }
                        ++stats.nRuns;
                        stats.nSuccesses += dGap <= kSuccessGap ? 1 : 0;
                        stats.dWorstGap = std::max(stats.dWorstGap, dGap);
                    }
                });
            }
            for (std::thread& worker : workers)
                worker.join();
            std::printf(" %d/%d (worst gap %.1e) |", stats.nSuccesses, stats.nRuns,
                        std::max(0.0, stats.dWorstGap));
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
