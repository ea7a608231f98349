#include "TubeOptimise.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "explore/FrequencyResponse.h"
#include "explore/Optimise.h"
#include "explore/Variables.h"
#include "i18n/Translate.h"
#include "model/BeamLoading.h"
#include "model/Calculation.h"
#include "model/NumberText.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

void Apply(CTube& tube, const std::vector<CTubeVariable>& variables, const double* values) {
    for (size_t i = 0; i < variables.size(); ++i) {
        CTubeCavity& cavity = tube.m_cavities[size_t(variables[i].m_nCavity)];
        switch (variables[i].m_nKind) {
            case TUBE_VARY_FREQUENCY:
                cavity.m_dResonance = values[i];
                break;
            case TUBE_VARY_Q:
                cavity.m_dQ = values[i];
                break;
            case TUBE_VARY_POSITION:
                cavity.m_dPosition = values[i];
                break;
            case TUBE_VARY_VOLTAGE:
                cavity.m_dVoltage = values[i];
                break;
            case TUBE_VARY_PHASE:
                cavity.m_dPhase = values[i];
                break;
        }
    }
}

double Current(const CTube& tube, const CTubeVariable& variable) {
    const CTubeCavity& cavity = tube.m_cavities[size_t(variable.m_nCavity)];
    switch (variable.m_nKind) {
        case TUBE_VARY_FREQUENCY:
            return cavity.m_dResonance;
        case TUBE_VARY_Q:
            return cavity.m_dQ;
        case TUBE_VARY_POSITION:
            return cavity.m_dPosition;
        case TUBE_VARY_VOLTAGE:
            return cavity.m_dVoltage;
        case TUBE_VARY_PHASE:
            return cavity.m_dPhase;
    }
    return 0.0;
}

struct CContext {
    const CTube* m_pTube;
    const CTubeOptimiseSettings* m_pSettings;
    CTube m_work;
    CTube m_best;
    double m_dBest = NOT_A_NUMBER;
    int32_t m_nEvaluations = 0;
};

double Objective(unsigned n, const double* x, double*, void* data) {
    auto& context = *static_cast<CContext*>(data);
    context.m_work = *context.m_pTube;
    Apply(context.m_work, context.m_pSettings->m_variables, x);
    (void)n;
    const double value = EvaluateTube(context.m_work, *context.m_pSettings);
    ++context.m_nEvaluations;
    if (std::isfinite(value) && !(value <= context.m_dBest)) {
        context.m_dBest = value;
        context.m_best = context.m_work;
    }
    // An infeasible set is worse than every feasible one.
    return std::isfinite(value) ? value : -1e300;
}

// The efficiency over gap voltages and phases of a tube given by its
// voltages is the normalised problem of its set: the voltage of cavity K is
// AM = M_K·V/V0 (M_K depends on the geometry and the beam only), of the
// input cavities the set's "am K", of the output gap "output-am"; the phases
// are the set's own.  It runs through the exploration module's optimiser
// with its defaults (its polish ends near the cliff where the gap begins to
// stop particles), and the best set is mapped back to volts.
bool IsNormalisedProblem(const CTube& tube, const CTubeOptimiseSettings& settings) {
    if (settings.m_nObjective != TUBE_EFFICIENCY || HasLoadedCavities(tube))
        return false;
    for (const CTubeVariable& v : settings.m_variables) {
        if (v.m_nKind != TUBE_VARY_VOLTAGE && v.m_nKind != TUBE_VARY_PHASE)
            return false;
    }
    return true;
}

CTubeOptimiseResult OptimiseNormalised(const CTube& tube, const CTubeOptimiseSettings& settings) {
    CTubeOptimiseResult result;
    result.m_best = tube;
    result.m_dBest = NOT_A_NUMBER;
    const CCalcInput input = TubeToInput(tube);
    const CTubeDerived derived = DeriveTube(tube);
    const size_t nLast = tube.m_cavities.size() - 1;
    CExploreProblem problem;
    problem.m_base = input.m_params;
    problem.m_settings = input.m_settings;
    problem.m_objective.m_nQuantity = OBJECTIVE_EFFICIENCY;
    std::vector<double> scale;  // AM per volt, 1 for a phase
    for (const CTubeVariable& v : settings.m_variables) {
        const bool bOutput = size_t(v.m_nCavity) == nLast;
        const bool bVoltage = v.m_nKind == TUBE_VARY_VOLTAGE;
        const ExploreVariableKind kind =
            bVoltage ? (bOutput ? EXPLORE_OUTPUT_MODULATION : EXPLORE_MODULATION)
                     : (bOutput ? EXPLORE_OUTPUT_PHASE : EXPLORE_PHASE);
        CExploreVariable variable = DefaultExploreVariable(kind, bOutput ? -1 : v.m_nCavity);
        const double perVolt =
            bVoltage ? derived.m_adCoupling[size_t(v.m_nCavity)] / tube.m_dBeamVoltage : 1.0;
        // Within the set's own limits (an input AM ≤ 1, an output AM ≤ 10).
        variable.m_dLow = std::clamp(v.m_dLow * perVolt, variable.m_dLow, variable.m_dHigh);
        variable.m_dHigh = std::clamp(v.m_dHigh * perVolt, variable.m_dLow, variable.m_dHigh);
        variable.m_bPeriodic =
            !bVoltage && std::abs(variable.m_dHigh - variable.m_dLow - EXPLORE_TWO_PI) < 1e-12;
        problem.m_variables.push_back(variable);
        scale.push_back(perVolt);
    }
    std::string error;
    if (!CheckExploreProblem(problem, error))
        return result;
    COptimiseSettings optimise;
    optimise.m_nEvaluations = settings.m_nEvaluations;
    const COptimiseResult found = RunOptimisation(problem, optimise, {}, {});
    result.m_nEvaluations = int32_t(found.m_history.size());
    if (found.m_nBest < 0)
        return result;
    const CEvaluation& best = found.m_history[size_t(found.m_nBest)];
    CTube tubeBest = tube;
    for (size_t i = 0; i < settings.m_variables.size(); ++i) {
        const double value = best.m_adValues[i] / scale[i];
        std::vector<double> one{value};
        std::vector<CTubeVariable> variable{settings.m_variables[i]};
        Apply(tubeBest, variable, one.data());
    }
    // The figure of the tube as it is returned (volts back from AM round).
    result.m_best = tubeBest;
    result.m_dBest = EvaluateTube(tubeBest, settings);
    return result;
}

}  // namespace

bool ParseTubeObjective(std::string_view text, TubeObjective& objective) {
    if (text == "gain")
        objective = TUBE_GAIN;
    else if (text == "output-power")
        objective = TUBE_OUTPUT_POWER;
    else if (text == "bandwidth")
        objective = TUBE_BANDWIDTH;
    else if (text == "efficiency")
        objective = TUBE_EFFICIENCY;
    else
        return false;
    return true;
}

bool ParseTubeVariable(std::string_view text, CTubeVariable& variable, std::string& error) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    error = Tr("ожидается ВИД:РЕЗОНАТОР:ОТ:ДО (вид frequency, q, position, voltage или phase): ") + std::string(text);
    if (parts.size() != 4)
        return false;
    if (parts[0] == "frequency")
        variable.m_nKind = TUBE_VARY_FREQUENCY;
    else if (parts[0] == "q")
        variable.m_nKind = TUBE_VARY_Q;
    else if (parts[0] == "position")
        variable.m_nKind = TUBE_VARY_POSITION;
    else if (parts[0] == "voltage")
        variable.m_nKind = TUBE_VARY_VOLTAGE;
    else if (parts[0] == "phase")
        variable.m_nKind = TUBE_VARY_PHASE;
    else
        return false;
    int32_t cavity = 0;
    if (!ParseStrictInt(parts[1], &cavity) || cavity < 1 ||
        !ParseDouble(parts[2], &variable.m_dLow) || !ParseDouble(parts[3], &variable.m_dHigh))
        return false;
    variable.m_nCavity = cavity - 1;
    error.clear();
    return true;
}

std::string CheckTubeOptimise(const CTube& tube, const CTubeOptimiseSettings& settings) {
    if (settings.m_variables.empty())
        return Tr("не задано ни одной переменной");
    if (tube.m_cavities.empty())
        return Tr("у клистрона нет резонаторов");
    const CTubeCavity& input = tube.m_cavities.front();
    const CTubeCavity& output = tube.m_cavities.back();
    if (settings.m_nObjective == TUBE_EFFICIENCY) {
        if (!output.m_bOutput)
            return Tr("efficiency: у клистрона нет выходного зазора (output = true)");
    } else if (!input.m_bLoaded || !(input.m_dDrivePower > 0.0) || !output.m_bLoaded || !output.m_bOutput)
        return Tr("у клистрона нет входного резонатора с drive_power и выходного, заданных "
               "сопротивлением");
    if (settings.m_nObjective == TUBE_BANDWIDTH &&
        !(settings.m_nSweepPoints >= 3 && settings.m_dSweepLow > 0.0 &&
          settings.m_dSweepLow < settings.m_dSweepHigh))
        return Tr("для полосы нужен перебор частот --frequency-sweep FMIN:FMAX:N (N ≥ 3)");
    if (settings.m_nEvaluations < 1)
        return Tr("число расчетов должно быть не меньше 1");
    for (const CTubeVariable& v : settings.m_variables) {
        const std::string name = Tr("резонатор ") + std::to_string(v.m_nCavity + 1);
        if (v.m_nCavity < 0 || size_t(v.m_nCavity) >= tube.m_cavities.size())
            return name + Tr(": такого резонатора нет");
        const bool bLoaded = tube.m_cavities[size_t(v.m_nCavity)].m_bLoaded;
        const bool bByVoltage = v.m_nKind == TUBE_VARY_VOLTAGE || v.m_nKind == TUBE_VARY_PHASE;
        if ((v.m_nKind == TUBE_VARY_FREQUENCY || v.m_nKind == TUBE_VARY_Q) && !bLoaded)
            return name + Tr(": частоту и добротность можно менять только у резонатора, заданного "
                          "сопротивлением");
        if (bByVoltage && bLoaded)
            return name + Tr(": напряжение и фазу можно менять только у резонатора, заданного "
                          "напряжением (у заданного сопротивлением их задает пучок)");
        if (!(std::isfinite(v.m_dLow) && std::isfinite(v.m_dHigh) && v.m_dLow < v.m_dHigh))
            return name + Tr(": границы должны быть конечны и ОТ < ДО");
        if ((v.m_nKind == TUBE_VARY_FREQUENCY || v.m_nKind == TUBE_VARY_Q) && !(v.m_dLow > 0.0))
            return name + Tr(": нижняя граница должна быть больше 0");
        if (v.m_nKind == TUBE_VARY_VOLTAGE && !(v.m_dLow >= 0.0))
            return name + Tr(": нижняя граница напряжения должна быть не меньше 0");
    }
    return {};
}

double EvaluateTube(const CTube& tube, const CTubeOptimiseSettings& settings) {
    if (!CheckTube(tube, nullptr))
        return NOT_A_NUMBER;
    if (settings.m_nObjective == TUBE_BANDWIDTH) {
        std::vector<CFrequencyPoint> points;
        if (!SweepFrequency(tube, settings.m_dSweepLow, settings.m_dSweepHigh,
                            settings.m_nSweepPoints, settings.m_nThreads, points))
            return NOT_A_NUMBER;
        const CResponseFigures figures = AnalyseResponse(points);
        return figures.m_bValid ? figures.m_dBandwidth : NOT_A_NUMBER;
    }
    CCalcResults results;
    CTubeReport report;
    CSilentProgress quiet;
    CCalcOptions options;
    options.m_nThreads = 1;
    if (settings.m_nObjective == TUBE_EFFICIENCY && !HasLoadedCavities(tube)) {
        // A particle the output gap stops or reflects, or a drift in which one
        // stops, leaves the efficiency undefined: the set is infeasible.
        const RunOutcome outcome = RunCalculation(TubeToInput(tube), results, quiet, options);
        const bool bFeasible = outcome == RUN_COMPLETE && results.m_nFirstBadRow < 0 &&
                               results.m_bOutputGap && results.m_nOutputStopped == 0 &&
                               std::isfinite(results.m_dEfficiency);
        const double efficiency = results.m_dEfficiency;
        FreeResults(results);
        return bFeasible ? efficiency : NOT_A_NUMBER;
    }
    if (RunTube(tube, results, report, quiet, options) != RUN_COMPLETE || report.m_bBroken)
        return NOT_A_NUMBER;
    if (settings.m_nObjective == TUBE_EFFICIENCY)
        return report.m_bOutput ? report.m_dElectronicEfficiency : NOT_A_NUMBER;
    return settings.m_nObjective == TUBE_GAIN ? report.m_dGainDb : report.m_dOutputPower;
}

CTubeOptimiseResult OptimiseTube(const CTube& tube, const CTubeOptimiseSettings& settings) {
    if (IsNormalisedProblem(tube, settings))
        return OptimiseNormalised(tube, settings);
    const unsigned n = unsigned(settings.m_variables.size());
    std::vector<double> low(n), high(n), x(n);
    for (unsigned i = 0; i < n; ++i) {
        const CTubeVariable& v = settings.m_variables[i];
        low[i] = v.m_dLow;
        high[i] = v.m_dHigh;
        x[i] = std::clamp(Current(tube, v), v.m_dLow, v.m_dHigh);
    }
    CContext context{&tube, &settings, tube, tube};
    CTubeOptimiseResult result;
    result.m_best = tube;
    result.m_dBest = NOT_A_NUMBER;
    const auto optimise = [&](nlopt_algorithm algorithm, int32_t nEvaluations) {
        nlopt_opt opt = nlopt_create(algorithm, n);
        if (opt == nullptr)
            return false;
        nlopt_set_lower_bounds(opt, low.data());
        nlopt_set_upper_bounds(opt, high.data());
        std::vector<double> step(n);
        for (unsigned i = 0; i < n; ++i)
            step[i] = (high[i] - low[i]) / 8.0;
        nlopt_set_initial_step(opt, step.data());
        nlopt_set_max_objective(opt, Objective, &context);
        nlopt_set_maxeval(opt, nEvaluations);
        nlopt_set_xtol_rel(opt, 1e-9);
        double value = 0.0;
        (void)nlopt_optimize(opt, x.data(), &value);
        nlopt_destroy(opt);
        return true;
    };
    if (settings.m_nObjective == TUBE_EFFICIENCY) {
        // The efficiency ends in a cliff where the output gap begins to stop
        // particles, and a local method started on the wrong side of a phase
        // stays there: DIRECT-L (deterministic) over the box with half the
        // evaluations, then BOBYQA from its best set.
        const int32_t nGlobal = std::max(1, settings.m_nEvaluations / 2);
        if (!optimise(NLOPT_GN_DIRECT_L, nGlobal))
            return result;
        if (std::isfinite(context.m_dBest)) {
            for (unsigned i = 0; i < n; ++i)
                x[i] = std::clamp(Current(context.m_best, settings.m_variables[i]), low[i], high[i]);
        }
        if (settings.m_nEvaluations > nGlobal &&
            !optimise(NLOPT_LN_BOBYQA, settings.m_nEvaluations - nGlobal))
            return result;
    } else if (!optimise(NLOPT_LN_BOBYQA, settings.m_nEvaluations)) {
        return result;
    }
    result.m_best = context.m_best;
    result.m_dBest = context.m_dBest;
    result.m_nEvaluations = context.m_nEvaluations;
    return result;
}
