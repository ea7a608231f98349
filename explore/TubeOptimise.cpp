#include "TubeOptimise.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "explore/FrequencyResponse.h"
#include "model/BeamLoading.h"
#include "model/NumberText.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

struct CQuiet : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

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

}  // namespace

bool ParseTubeObjective(std::string_view text, TubeObjective& objective) {
    if (text == "gain")
        objective = TUBE_GAIN;
    else if (text == "output-power")
        objective = TUBE_OUTPUT_POWER;
    else if (text == "bandwidth")
        objective = TUBE_BANDWIDTH;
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
    error = "ожидается ВИД:РЕЗОНАТОР:ОТ:ДО (вид frequency, q или position): " + std::string(text);
    if (parts.size() != 4)
        return false;
    if (parts[0] == "frequency")
        variable.m_nKind = TUBE_VARY_FREQUENCY;
    else if (parts[0] == "q")
        variable.m_nKind = TUBE_VARY_Q;
    else if (parts[0] == "position")
        variable.m_nKind = TUBE_VARY_POSITION;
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
        return "не задано ни одной переменной";
    const CTubeCavity& input = tube.m_cavities.front();
    const CTubeCavity& output = tube.m_cavities.back();
    if (!input.m_bLoaded || !(input.m_dDrivePower > 0.0) || !output.m_bLoaded || !output.m_bOutput)
        return "у клистрона нет входного резонатора с drive_power и выходного, заданных "
               "сопротивлением";
    if (settings.m_nObjective == TUBE_BANDWIDTH &&
        !(settings.m_nSweepPoints >= 3 && settings.m_dSweepLow > 0.0 &&
          settings.m_dSweepLow < settings.m_dSweepHigh))
        return "для полосы нужен перебор частот --frequency-sweep FMIN:FMAX:N (N ≥ 3)";
    if (settings.m_nEvaluations < 1)
        return "число расчетов должно быть не меньше 1";
    for (const CTubeVariable& v : settings.m_variables) {
        const std::string name = "резонатор " + std::to_string(v.m_nCavity + 1);
        if (v.m_nCavity < 0 || size_t(v.m_nCavity) >= tube.m_cavities.size())
            return name + ": такого резонатора нет";
        if (v.m_nKind != TUBE_VARY_POSITION && !tube.m_cavities[size_t(v.m_nCavity)].m_bLoaded)
            return name + ": частоту и добротность можно менять только у резонатора, заданного "
                          "сопротивлением";
        if (!(std::isfinite(v.m_dLow) && std::isfinite(v.m_dHigh) && v.m_dLow < v.m_dHigh))
            return name + ": границы должны быть конечны и ОТ < ДО";
        if (v.m_nKind != TUBE_VARY_POSITION && !(v.m_dLow > 0.0))
            return name + ": нижняя граница должна быть больше 0";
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
    CQuiet quiet;
    CCalcOptions options;
    options.m_nThreads = 1;
    if (RunTube(tube, results, report, quiet, options) != RUN_COMPLETE || report.m_bBroken)
        return NOT_A_NUMBER;
    return settings.m_nObjective == TUBE_GAIN ? report.m_dGainDb : report.m_dOutputPower;
}

CTubeOptimiseResult OptimiseTube(const CTube& tube, const CTubeOptimiseSettings& settings) {
    const unsigned n = unsigned(settings.m_variables.size());
    std::vector<double> low(n), high(n), x(n);
    for (unsigned i = 0; i < n; ++i) {
        const CTubeVariable& v = settings.m_variables[i];
        low[i] = v.m_dLow;
        high[i] = v.m_dHigh;
        x[i] = std::clamp(Current(tube, v), v.m_dLow, v.m_dHigh);
    }
    CContext context{&tube, &settings, tube, tube};
    nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, n);
    CTubeOptimiseResult result;
    result.m_best = tube;
    result.m_dBest = NOT_A_NUMBER;
    if (opt == nullptr)
        return result;
    nlopt_set_lower_bounds(opt, low.data());
    nlopt_set_upper_bounds(opt, high.data());
    std::vector<double> step(n);
    for (unsigned i = 0; i < n; ++i)
        step[i] = (high[i] - low[i]) / 8.0;
    nlopt_set_initial_step(opt, step.data());
    nlopt_set_max_objective(opt, Objective, &context);
    nlopt_set_maxeval(opt, settings.m_nEvaluations);
    nlopt_set_xtol_rel(opt, 1e-9);
    double value = 0.0;
    (void)nlopt_optimize(opt, x.data(), &value);
    nlopt_destroy(opt);
    result.m_best = context.m_best;
    result.m_dBest = context.m_dBest;
    result.m_nEvaluations = context.m_nEvaluations;
    return result;
}
