// Optimisation over the variables' box with NLopt's C interface (no
// exceptions): a global stage, then a local polish from the best feasible
// sets.

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Optimise.h"
#include "i18n/Translate.h"

namespace {

struct AlgorithmEntry {
    std::string_view name;
    int32_t nValue;
};

constexpr AlgorithmEntry kGlobalNames[] = {
    {"hybrid", GLOBAL_HYBRID},
    {"direct-l", GLOBAL_DIRECT_L},
    {"crs2", GLOBAL_CRS2},
    {"mlsl", GLOBAL_MLSL},
};
constexpr AlgorithmEntry kLocalNames[] = {
    {"bobyqa", LOCAL_BOBYQA},
    {"sbplx", LOCAL_SBPLX},
};

// What NLopt is told of an infeasible set: below every figure (amplitudes and
// output factors are never negative), finite so that every algorithm copes.
constexpr double kInfeasibleFigure = -1.0;

nlopt_algorithm LocalAlgorithmOf(LocalAlgorithm local) {
    return local == LOCAL_SBPLX ? NLOPT_LN_SBPLX : NLOPT_LN_BOBYQA;
}

nlopt_algorithm GlobalAlgorithmOf(GlobalAlgorithm global) {
    switch (global) {
        case GLOBAL_CRS2:
            return NLOPT_GN_CRS2_LM;
        case GLOBAL_MLSL:
            return NLOPT_G_MLSL_LDS;
        case GLOBAL_DIRECT_L:
        case GLOBAL_HYBRID:
            break;
    }
    return NLOPT_GN_DIRECT_L;
}

// A periodic value wrapped into [low, low + 2π).
double Wrap(const CExploreVariable& variable, double dValue) {
    if (!variable.m_bPeriodic)
        return std::clamp(dValue, variable.m_dLow, variable.m_dHigh);
    double dTurns = std::floor((dValue - variable.m_dLow) / EXPLORE_TWO_PI);
    double dWrapped = dValue - dTurns * EXPLORE_TWO_PI;
    if (dWrapped >= variable.m_dLow + EXPLORE_TWO_PI)
        dWrapped -= EXPLORE_TWO_PI;
    return std::max(dWrapped, variable.m_dLow);
}

struct OptimiseContext {
    const CExploreProblem* pProblem;
    const CExploreOptions* pOptions;
    const OptimiseProgress* pProgress;
    COptimiseResult* pResult;
    int64_t nBudget;
    int64_t nStopAt;  // the evaluations after which the running stage stops (≤ nBudget)
    int32_t nStage;
    nlopt_opt opt;  // the stage running, to stop it
    ExploreOutcome nOutcome;
};

double Objective(unsigned nValues, const double* x, double* /*gradient*/, void* data) {
    OptimiseContext& context = *static_cast<OptimiseContext*>(data);
    COptimiseResult& result = *context.pResult;
    const CExploreOptions& options = *context.pOptions;
    if (context.nOutcome == EXPLORE_COMPLETE && options.m_pbCancel != nullptr &&
        options.m_pbCancel->load())
        context.nOutcome = EXPLORE_CANCELLED;
    if (context.nOutcome != EXPLORE_COMPLETE ||
        int64_t(result.m_history.size()) >= context.nStopAt) {
        if (context.opt != nullptr)
            nlopt_force_stop(context.opt);
        return kInfeasibleFigure;
    }
    const std::vector<CExploreVariable>& variables = context.pProblem->m_variables;
    std::vector<double> values(nValues);
    for (unsigned i = 0; i < nValues; ++i)
        values[i] = Wrap(variables[i], x[i]);
    ExploreOutcome outcome = EXPLORE_COMPLETE;
    CEvaluation evaluation = EvaluateSet(*context.pProblem, values, options, &outcome);
    if (outcome != EXPLORE_COMPLETE) {
        // A run cancelled or short of memory is no evaluation.
        context.nOutcome = outcome;
        if (context.opt != nullptr)
            nlopt_force_stop(context.opt);
        return kInfeasibleFigure;
    }
    evaluation.m_nStage = context.nStage;
    const double dFigure = evaluation.m_bFeasible ? evaluation.m_dFigure : kInfeasibleFigure;
    if (evaluation.m_bFeasible &&
        (result.m_nBest < 0 ||
         evaluation.m_dFigure > result.m_history[size_t(result.m_nBest)].m_dFigure))
        result.m_nBest = int64_t(result.m_history.size());
    result.m_history.push_back(std::move(evaluation));
    if (*context.pProgress) {
        const double dBest =
            result.m_nBest < 0 ? std::nan("") : result.m_history[size_t(result.m_nBest)].m_dFigure;
        (*context.pProgress)(int64_t(result.m_history.size()), context.nBudget,
                             result.m_history.back(), dBest);
    }
    return dFigure;
}

// Runs one stage; returns false when the stage could not be set up.
bool RunStage(nlopt_opt opt, OptimiseContext& context, std::vector<double>& x) {
    context.opt = opt;
    nlopt_set_max_objective(opt, Objective, &context);
    double dFigure = 0.0;
    const nlopt_result status = nlopt_optimize(opt, x.data(), &dFigure);
    return status > 0 || status == NLOPT_FORCED_STOP || status == NLOPT_ROUNDOFF_LIMITED;
}

// splitmix64: the sample's generator, the same on every machine and library.
uint64_t NextRandom(uint64_t& nState) {
    nState += 0x9E3779B97F4A7C15ull;
    uint64_t z = nState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A Latin hypercube of nPoints sets over [low, high), evaluated one after
// another: each variable's range cut into nPoints equal strata, each stratum
// used by one set, at a uniform place within it.
void RunSample(OptimiseContext& context, const std::vector<double>& low,
               const std::vector<double>& high, int64_t nPoints, uint64_t nSeed) {
    if (nPoints <= 0)
        return;
    const size_t n = low.size();
    uint64_t nState = nSeed;
    std::vector<std::vector<int64_t>> strata(n, std::vector<int64_t>(size_t(nPoints)));
    for (std::vector<int64_t>& order : strata) {
        for (int64_t k = 0; k < nPoints; ++k)
            order[size_t(k)] = k;
        for (int64_t k = nPoints - 1; k > 0; --k)
            std::swap(order[size_t(k)], order[size_t(NextRandom(nState) % uint64_t(k + 1))]);
    }
    context.opt = nullptr;
    std::vector<double> x(n);
    for (int64_t k = 0; k < nPoints; ++k) {
        if (context.nOutcome != EXPLORE_COMPLETE ||
            int64_t(context.pResult->m_history.size()) >= context.nStopAt)
            break;
        for (size_t i = 0; i < n; ++i) {
            const double dU = double(NextRandom(nState) >> 11) * 0x1.0p-53;
            x[i] = low[i] +
                   (high[i] - low[i]) * (double(strata[i][size_t(k)]) + dU) / double(nPoints);
        }
        Objective(unsigned(n), x.data(), nullptr, &context);
    }
}

// A variable's range for distances: its bounds, or one period.
double RangeOf(const CExploreVariable& variable) {
    return variable.m_bPeriodic ? EXPLORE_TWO_PI : variable.m_dHigh - variable.m_dLow;
}

// The distance of two sets, each variable scaled by its range (a periodic one
// the shorter way round).
double ScaledDistance(const std::vector<CExploreVariable>& variables, const std::vector<double>& a,
                      const std::vector<double>& b) {
    double dSum = 0.0;
    for (size_t i = 0; i < variables.size(); ++i) {
        double d = std::abs(a[i] - b[i]);
        if (variables[i].m_bPeriodic)
            d = std::min(d, EXPLORE_TWO_PI - d);
        const double dRange = RangeOf(variables[i]);
        if (dRange > 0.0)
            dSum += (d / dRange) * (d / dRange);
    }
    return std::sqrt(dSum);
}

// The box around the best set that the sets within dBand (relative) of its
// figure span, each variable half as wide again each way of the best (the
// larger side both ways; within its bounds, a periodic one half a period at
// most); false when no such set differs from the best.
bool BoxNearBest(const COptimiseResult& result, const std::vector<CExploreVariable>& variables,
                 double dBand, std::vector<double>& low, std::vector<double>& high) {
    const unsigned n = unsigned(variables.size());
    const std::vector<double>& best = result.m_history[size_t(result.m_nBest)].m_adValues;
    const double dFigure = result.m_history[size_t(result.m_nBest)].m_dFigure;
    const double dFloor = dFigure - dBand * std::abs(dFigure);
    std::vector<double> below(n, 0.0), above(n, 0.0);
    for (const CEvaluation& evaluation : result.m_history) {
        if (!evaluation.m_bFeasible || evaluation.m_dFigure < dFloor)
            continue;
        for (unsigned i = 0; i < n; ++i) {
            double d = evaluation.m_adValues[i] - best[i];
            if (variables[i].m_bPeriodic)
                d -= EXPLORE_TWO_PI * std::round(d / EXPLORE_TWO_PI);
            below[i] = std::max(below[i], -d);
            above[i] = std::max(above[i], d);
        }
    }
    low.resize(n);
    high.resize(n);
    bool bAnyWidth = false;
    for (unsigned i = 0; i < n; ++i) {
        double dHalf = 1.5 * std::max(below[i], above[i]);
        if (variables[i].m_bPeriodic)
            dHalf = std::min(dHalf, EXPLORE_TWO_PI / 2);
        low[i] = best[i] - dHalf;
        high[i] = best[i] + dHalf;
        if (!variables[i].m_bPeriodic) {
            low[i] = std::max(low[i], variables[i].m_dLow);
            high[i] = std::min(high[i], variables[i].m_dHigh);
        }
        bAnyWidth = bAnyWidth || high[i] > low[i];
        if (!(high[i] > low[i])) {
            // A variable no near set moved: a sliver about the best, which
            // DIRECT's bounds need.
            const double dSliver = 1e-9 * std::max(1.0, std::abs(best[i]));
            low[i] = best[i] - dSliver;
            high[i] = best[i] + dSliver;
        }
    }
    return bAnyWidth;
}

// The last stage: DIRECT-L over the evaluations left, in boxes around the
// best set (BoxNearBest).  The polish ends early where the top is rough
// (with space charge the figure jumps by up to about 7e-4 where a small
// change of a length moves a particle's overtaking across a step of the
// integration): the sets near the best mark the top, and DIRECT's
// trisection of that box reaches ripples higher than the one the polish
// stopped on.
void RunFinalBox(OptimiseContext& context, const std::vector<CExploreVariable>& variables,
                 double dBand) {
    COptimiseResult& result = *context.pResult;
    const unsigned n = unsigned(variables.size());
    if (!(dBand > 0.0))
        return;
    // Half of what is left in the wide box of three times the band (it
    // reaches across the top to ripples the narrow one misses), the rest in
    // the narrow box around the best set found by then.
    const int64_t nAll = context.nBudget - int64_t(result.m_history.size());
    for (const double dScale : {3.0, 1.0}) {
        const int64_t nLeft = context.nBudget - int64_t(result.m_history.size());
        if (context.nOutcome != EXPLORE_COMPLETE || result.m_nBest < 0 ||
            nLeft <= 2 * int64_t(n) + 2)
            return;
        const int64_t nThis = dScale > 1.0 ? nAll / 2 : nLeft;
        // A best set with no other set within the band (a lone peak the
        // polish reached last): the band doubled until the box has a width.
        std::vector<double> low, high;
        bool bWidth = false;
        double dThisBand = dScale * dBand;
        for (int k = 0; k < 16 && !bWidth; ++k, dThisBand *= 2.0)
            bWidth = BoxNearBest(result, variables, dThisBand, low, high);
        if (!bWidth)
            return;
        nlopt_opt direct = nlopt_create(NLOPT_GN_DIRECT_L, n);
        if (direct == nullptr)
            return;
        nlopt_set_lower_bounds(direct, low.data());
        nlopt_set_upper_bounds(direct, high.data());
        nlopt_set_maxeval(direct, int(std::min<int64_t>(nThis, INT32_MAX)));
        context.nStage = 1;
        context.nStopAt = int64_t(result.m_history.size()) + nThis;
        std::vector<double> x = result.m_history[size_t(result.m_nBest)].m_adValues;
        RunStage(direct, context, x);
        nlopt_destroy(direct);
        context.nStopAt = context.nBudget;
    }
}

}  // namespace

bool ParseAlgorithm(std::string_view text, COptimiseSettings& settings, std::string& error) {
    const size_t plus = text.find('+');
    const std::string_view global = text.substr(0, plus);
    const std::string_view local =
        plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    const AlgorithmEntry* pGlobal = nullptr;
    const AlgorithmEntry* pLocal = nullptr;
    for (const AlgorithmEntry& entry : kGlobalNames)
        pGlobal = entry.name == global ? &entry : pGlobal;
    for (const AlgorithmEntry& entry : kLocalNames)
        pLocal = entry.name == local ? &entry : pLocal;
    if (pGlobal == nullptr || pLocal == nullptr) {
        error = Tr("неизвестный алгоритм \"") + std::string(text) +
                Tr("\": ожидается ГЛОБАЛЬНЫЙ+ЛОКАЛЬНЫЙ, глобальный hybrid, direct-l, crs2 или "
                   "mlsl, локальный bobyqa или sbplx (например hybrid+bobyqa)");
        return false;
    }
    settings.m_nGlobal = GlobalAlgorithm(pGlobal->nValue);
    settings.m_nLocal = LocalAlgorithm(pLocal->nValue);
    return true;
}

double GlobalShareOf(const COptimiseSettings& settings) {
    if (settings.m_dGlobalShare >= 0.0)
        return std::min(settings.m_dGlobalShare, 1.0);
    return settings.m_nGlobal == GLOBAL_HYBRID ? 0.6 : 0.75;
}

int32_t PolishStartsOf(const COptimiseSettings& settings) {
    if (settings.m_nPolishStarts > 0)
        return settings.m_nPolishStarts;
    return settings.m_nGlobal == GLOBAL_HYBRID ? 8 : 1;
}

double FinalBandOf(const COptimiseSettings& settings) {
    if (settings.m_dFinalBand >= 0.0)
        return settings.m_dFinalBand;
    return settings.m_nGlobal == GLOBAL_HYBRID ? 1.5e-3 : 0.0;
}

std::string AlgorithmName(const COptimiseSettings& settings) {
    std::string name;
    for (const AlgorithmEntry& entry : kGlobalNames)
        name = entry.nValue == settings.m_nGlobal ? std::string(entry.name) : name;
    name += "+";
    for (const AlgorithmEntry& entry : kLocalNames)
        name += entry.nValue == settings.m_nLocal ? std::string(entry.name) : "";
    return name;
}

COptimiseResult RunOptimisation(const CExploreProblem& problem, const COptimiseSettings& settings,
                                const CExploreOptions& options, const OptimiseProgress& progress) {
    COptimiseResult result;
    result.m_bestInput = {problem.m_base, problem.m_settings};
    const std::vector<CExploreVariable>& variables = problem.m_variables;
    const unsigned n = unsigned(variables.size());
    const int64_t nBudget = std::max<int64_t>(1, settings.m_nEvaluations);
    if (n == 0)
        return result;

    OptimiseContext context{&problem, &options, &progress, &result, nBudget,
                            nBudget,  0,        nullptr,   EXPLORE_COMPLETE};
    // The stochastic algorithms draw from NLopt's generator, which is per
    // thread: seeding it here makes this call repeatable.
    nlopt_srand(settings.m_nSeed);

    // The global stage over the box (a periodic phase over one period).
    std::vector<double> low(n), high(n), x(n);
    for (unsigned i = 0; i < n; ++i) {
        low[i] = variables[i].m_dLow;
        high[i] =
            variables[i].m_bPeriodic ? variables[i].m_dLow + EXPLORE_TWO_PI : variables[i].m_dHigh;
        x[i] = std::clamp(GetExploreVariable(CCalcInput{problem.m_base, problem.m_settings},
                                             variables[i]),
                          low[i], high[i]);
    }
    const double dShare = std::clamp(GlobalShareOf(settings), 0.0, 1.0);
    const int64_t nGlobalShare = int64_t(std::floor(double(nBudget) * dShare));
    const int64_t nGlobalBudget =
        settings.m_nGlobal == GLOBAL_MLSL ? nGlobalShare : std::max<int64_t>(1, nGlobalShare);
    int64_t nGlobalNlopt = nGlobalBudget;
    if (settings.m_nGlobal == GLOBAL_HYBRID) {
        // DIRECT-L first (it closes in on tops that are narrow or rough),
        // then the sample over the rest (it lands in basins DIRECT's
        // trisection passes by: a narrow ridge beside sets that failed).
        nGlobalNlopt = int64_t(std::floor(double(nGlobalBudget) *
                                          std::clamp(settings.m_dDirectShare, 0.0, 1.0)));
        context.nStopAt = nGlobalNlopt;
    }
    nlopt_opt global = nGlobalNlopt > 0 ? nlopt_create(GlobalAlgorithmOf(settings.m_nGlobal), n)
                                        : nullptr;
    nlopt_opt mlslLocal = nullptr;
    if (global != nullptr) {
        nlopt_set_lower_bounds(global, low.data());
        nlopt_set_upper_bounds(global, high.data());
        nlopt_set_maxeval(global, int(std::min<int64_t>(nGlobalNlopt, INT32_MAX)));
        if (settings.m_nGlobal == GLOBAL_MLSL) {
            mlslLocal = nlopt_create(LocalAlgorithmOf(settings.m_nLocal), n);
            nlopt_set_xtol_rel(mlslLocal, settings.m_dTolerance);
            nlopt_set_ftol_rel(mlslLocal, settings.m_dTolerance);
            nlopt_set_maxeval(mlslLocal, int(std::max<int64_t>(10, nGlobalBudget / 8)));
            nlopt_set_local_optimizer(global, mlslLocal);
        }
        std::vector<double> start = x;
        RunStage(global, context, start);
        nlopt_destroy(global);
        if (mlslLocal != nullptr)
            nlopt_destroy(mlslLocal);
    }
    if (settings.m_nGlobal == GLOBAL_HYBRID && context.nOutcome == EXPLORE_COMPLETE) {
        context.nStopAt = nGlobalBudget;
        RunSample(context, low, high, nGlobalBudget - int64_t(result.m_history.size()),
                  settings.m_nSeed);
    }
    context.nStopAt = nBudget;

    // The polish from the best feasible sets of the global stage that lie
    // apart from each other (a fifth of the box's diagonal at least, every
    // variable scaled by its range): the best set may sit in a basin whose
    // top is lower than that of a set close behind it.  With several starts
    // each is polished m_nScreen evaluations at most (the starts are as
    // many as leave a fifth of the polish's budget after their screens),
    // then the best set found is polished with the rest; without the screen
    // each start takes an equal share of what the budget has left (a start
    // that ends early leaves its rest to the next ones).  The polish keeps
    // the global stage's bounds (a periodic variable half a period either
    // way of its start).
    const int64_t nGlobalEvaluations = int64_t(result.m_history.size());
    int32_t nStarts = std::max(1, PolishStartsOf(settings));
    if (settings.m_nScreen > 0) {
        const int64_t nPolish = nBudget - nGlobalEvaluations;
        nStarts = int32_t(std::clamp<int64_t>(nPolish * 4 / (5 * settings.m_nScreen), 1, nStarts));
    }
    std::vector<size_t> starts;
    if (context.nOutcome == EXPLORE_COMPLETE && result.m_nBest >= 0) {
        std::vector<size_t> order;
        for (size_t k = 0; k < result.m_history.size(); ++k) {
            if (result.m_history[k].m_bFeasible)
                order.push_back(k);
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
            return result.m_history[l].m_dFigure > result.m_history[r].m_dFigure;
        });
        for (const size_t k : order) {
            if (int32_t(starts.size()) >= nStarts)
                break;
            bool bApart = true;
            for (const size_t chosen : starts) {
                bApart = bApart && ScaledDistance(variables, result.m_history[k].m_adValues,
                                                  result.m_history[chosen].m_adValues) > 0.2;
            }
            if (bApart)
                starts.push_back(k);
        }
    }
    const bool bScreen = starts.size() > 1 && settings.m_nScreen > 0;
    const size_t nPolishes = starts.size() + (bScreen ? 1 : 0);
    for (size_t s = 0; s < nPolishes; ++s) {
        const int64_t nLeft = nBudget - int64_t(result.m_history.size());
        if (context.nOutcome != EXPLORE_COMPLETE || nLeft <= 0)
            break;
        int64_t nShare = nLeft / int64_t(nPolishes - s);
        if (bScreen)
            nShare = s + 1 < nPolishes ? std::min(nShare, settings.m_nScreen) : nLeft;
        if (nShare <= 0)
            continue;
        const std::vector<double> best =
            s < starts.size() ? result.m_history[starts[s]].m_adValues
                              : result.m_history[size_t(result.m_nBest)].m_adValues;
        std::vector<double> step(n);
        for (unsigned i = 0; i < n; ++i) {
            x[i] = best[i];
            if (variables[i].m_bPeriodic) {
                // Half a period either way: the polish may cross the period's ends.
                low[i] = x[i] - EXPLORE_TWO_PI / 2;
                high[i] = x[i] + EXPLORE_TWO_PI / 2;
            } else {
                low[i] = variables[i].m_dLow;
                high[i] = variables[i].m_dHigh;
            }
        }
        // The first step of the polish is the global stage's resolution near
        // the start: per variable the nearest other value the global stage
        // tried (DIRECT's trisections and the random searches both close in
        // on their best sets).  A twentieth of the box at most; a larger
        // first step leaves the basin the global stage found.  With several
        // starts it is at least the distance to the nearest other set tried
        // (in each variable's scale: a sample's sets come close to the start
        // in each variable alone while lying far from it in the box), and a
        // hundredth of the range: where DIRECT has crowded its sets onto a
        // ripple of a rough top, a smaller step stays on the ripple.
        double dNearest = std::numeric_limits<double>::infinity();
        if (starts.size() > 1) {
            for (int64_t k = 0; k < nGlobalEvaluations; ++k) {
                const double d =
                    ScaledDistance(variables, result.m_history[size_t(k)].m_adValues, x);
                if (d > 0.0)
                    dNearest = std::min(dNearest, d);
            }
        }
        for (unsigned i = 0; i < n; ++i) {
            const double dRange = high[i] - low[i];
            step[i] = dRange / 20.0;
            for (int64_t k = 0; k < nGlobalEvaluations; ++k) {
                const double dDistance =
                    std::abs(result.m_history[size_t(k)].m_adValues[i] - x[i]);
                if (dDistance > 0.0 && dDistance < step[i])
                    step[i] = dDistance;
            }
            if (std::isfinite(dNearest))
                step[i] = std::max(step[i],
                                   std::min(dRange / 20.0, dNearest * RangeOf(variables[i])));
            if (starts.size() > 1)
                step[i] = std::max(step[i], RangeOf(variables[i]) / 100.0);
            step[i] = std::max(step[i], dRange * 1e-9);
            if (!(step[i] > 0.0))
                step[i] = 1e-3;
        }
        // The last polish of several starts begins again from the best set
        // while it ends early having gained: on a rough top the quadratic
        // model's region shrinks onto a ripple short of the top.
        const bool bLast = bScreen && s + 1 == nPolishes;
        const int64_t nEnd = int64_t(result.m_history.size()) + nShare;
        for (bool bAgain = true; bAgain;) {
            bAgain = false;
            const double dBefore = result.m_history[size_t(result.m_nBest)].m_dFigure;
            const int64_t nRest = nEnd - int64_t(result.m_history.size());
            nlopt_opt local = nRest > 0 ? nlopt_create(LocalAlgorithmOf(settings.m_nLocal), n)
                                        : nullptr;
            if (local == nullptr)
                break;
            context.nStage = 1;
            context.nStopAt = nEnd;
            nlopt_set_lower_bounds(local, low.data());
            nlopt_set_upper_bounds(local, high.data());
            nlopt_set_initial_step(local, step.data());
            nlopt_set_xtol_rel(local, settings.m_dTolerance);
            nlopt_set_ftol_rel(local, settings.m_dTolerance);
            nlopt_set_maxeval(local, int(std::min<int64_t>(nRest, INT32_MAX)));
            RunStage(local, context, x);
            nlopt_destroy(local);
            context.nStopAt = nBudget;
            const double dAfter = result.m_history[size_t(result.m_nBest)].m_dFigure;
            if (bLast && context.nOutcome == EXPLORE_COMPLETE &&
                dAfter - dBefore > settings.m_dTolerance * std::abs(dBefore) &&
                nEnd - int64_t(result.m_history.size()) > 2 * int64_t(n) + 2) {
                x = result.m_history[size_t(result.m_nBest)].m_adValues;
                for (unsigned i = 0; i < n; ++i) {
                    if (variables[i].m_bPeriodic) {
                        low[i] = x[i] - EXPLORE_TWO_PI / 2;
                        high[i] = x[i] + EXPLORE_TWO_PI / 2;
                    }
                }
                bAgain = true;
            }
        }
    }

    RunFinalBox(context, variables, FinalBandOf(settings));

    result.m_nOutcome = context.nOutcome;
    if (result.m_nBest >= 0) {
        result.m_bestInput =
            ApplyExploreInput(problem, result.m_history[size_t(result.m_nBest)].m_adValues);
    }
    return result;
}
