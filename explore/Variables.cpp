// Variables, objectives, figures of a run and the CSV tables.

#include <charconv>
#include <cmath>
#include <iterator>

#include "Variables.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"
#include "model/ModelSettings.h"
#include "model/ParamFields.h"

namespace {

// The fields a variable may be, in the order of ExploreVariableKind: the fields
// of the set's one table (model/ParamFields.h) that have a variable name.
// Names, limits and whether a field has one value per tube come from there.
constexpr ParamField kVariableFields[] = {
    ParamField::Length,     ParamField::Modulation,   ParamField::Phase,
    ParamField::PlasmaFreq, ParamField::CoulombDecay,
};

// Then the settings a variable may be, by their batch options (the variable's
// name is the option without its dashes).
constexpr const char* kVariableSettings[] = {"--output-am", "--output-phase"};
constexpr int32_t kVariableKinds = int32_t(std::size(kVariableFields) + std::size(kVariableSettings));

bool IsSettingKind(ExploreVariableKind kind) {
    return kind >= int32_t(std::size(kVariableFields));
}

const CParamFieldInfo& FieldOf(ExploreVariableKind kind) {
    return ParamFieldInfo(kVariableFields[kind]);
}

const CModelSettingField& SettingOf(ExploreVariableKind kind) {
    return *FindModelSettingByOption(kVariableSettings[kind - int32_t(std::size(kVariableFields))]);
}

std::string_view NameOf(ExploreVariableKind kind) {
    if (IsSettingKind(kind))
        return std::string_view(SettingOf(kind).m_szOption).substr(2);
    return FieldOf(kind).m_szVariable;
}

bool IsPerTube(ExploreVariableKind kind) {
    return !IsSettingKind(kind) && FieldOf(kind).m_bPerTube;
}

bool IsPhaseKind(ExploreVariableKind kind) {
    return kind == EXPLORE_PHASE || kind == EXPLORE_OUTPUT_PHASE;
}

// "length K, am K, phase K, plasma-freq, coulomb-decay, output-am или output-phase".
std::string VariableNames() {
    std::string names;
    for (int32_t k = 0; k < kVariableKinds; ++k) {
        names += k == 0 ? "" : k + 1 == kVariableKinds ? Tr(" или ") : ", ";
        names += NameOf(ExploreVariableKind(k));
        if (IsPerTube(ExploreVariableKind(k)))
            names += " K";
    }
    return names;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The limits of a variable's field; lengths and phases only must be finite.
bool FieldLimits(ExploreVariableKind kind, double& dMin, double& dMax) {
    if (IsSettingKind(kind)) {
        // A phase of the output gap is any angle, as the resonators' are.
        if (IsPhaseKind(kind))
            return false;
        dMin = SettingOf(kind).m_dMin;
        dMax = SettingOf(kind).m_dMax;
        return true;
    }
    const CParamFieldInfo& info = FieldOf(kind);
    if (info.m_kind != ParamKind::Real)
        return false;
    dMin = info.m_dMin;
    dMax = info.m_dMax;
    return true;
}

bool ParseVariableName(std::string_view text, CExploreVariable& variable, std::string& error) {
    text = Trim(text);
    for (int32_t k = 0; k < kVariableKinds; ++k) {
        const ExploreVariableKind kind = ExploreVariableKind(k);
        const std::string_view name = NameOf(kind);
        if (text.substr(0, name.size()) != name)
            continue;
        std::string_view rest = text.substr(name.size());
        if (!IsPerTube(kind)) {
            if (!rest.empty())
                continue;
            variable = DefaultExploreVariable(kind, -1);
            return true;
        }
        if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t'))
            continue;
        int32_t nTube = 0;
        if (!ParseInt(Trim(rest), &nTube) || nTube < 1 || nTube > MAX_DRIFT_TUBES) {
            error = std::string(text) + Tr(": номер трубы дрейфа должен быть от 1 до 9");
            return false;
        }
        variable = DefaultExploreVariable(kind, nTube - 1);
        return true;
    }
    error = Tr("неизвестная переменная \"") + std::string(text) + Tr("\": ожидается ") + VariableNames();
    return false;
}

std::string FormatDouble(double value) {
    if (std::isnan(value))
        return "nan";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Figures come from the stored floats: their shortest float form.
std::string FormatFigure(double value) {
    if (std::isnan(value))
        return "nan";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, float(value));
    return std::string(buffer, result.ptr);
}

// "VALUE" checked against the variable's limits, for bounds and grid ends.
bool ParseBound(const std::string& context, std::string_view text, const CExploreVariable& variable,
                double& value, std::string& error) {
    // A bound is one number with nothing around it, as every option value.
    const StrictNumber parsed = ParseStrictDouble(text, &value);
    if (parsed == StrictNumber::OutOfRange) {
        error = context + Tr(": число \"") + std::string(text) + Tr("\" вне диапазона чисел double");
        return false;
    }
    if (parsed != StrictNumber::Ok || !std::isfinite(value)) {
        error = context + Tr(": ожидается число (десятичная точка, например 0.5), а не \"") +
                std::string(text) + "\"";
        return false;
    }
    double dMin = 0.0, dMax = 0.0;
    if (FieldLimits(variable.m_nKind, dMin, dMax) && !(value >= dMin && value <= dMax)) {
        error = context + Tr(": значение ") + FormatPrintf("%.15g", value) + Tr(" вне диапазона [") +
                FormatPrintf("%.15g..%.15g", dMin, dMax) + "]";
        return false;
    }
    return true;
}

std::vector<std::string_view> SplitColons(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        pieces.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    return pieces;
}

}  // namespace

std::string ExploreVariableName(const CExploreVariable& variable) {
    const std::string name(NameOf(variable.m_nKind));
    return IsPerTube(variable.m_nKind) ? name + " " + std::to_string(variable.m_nColumn + 1)
                                       : name;
}

CExploreVariable DefaultExploreVariable(ExploreVariableKind kind, int32_t nColumn) {
    CExploreVariable variable;
    variable.m_nKind = kind;
    variable.m_nColumn = nColumn;
    if (!FieldLimits(kind, variable.m_dLow, variable.m_dHigh)) {
        if (kind == EXPLORE_LENGTH) {
            variable.m_dLow = EXPLORE_DEFAULT_LENGTH_LOW;
            variable.m_dHigh = EXPLORE_DEFAULT_LENGTH_HIGH;
        } else {
            variable.m_dLow = 0.0;
            variable.m_dHigh = EXPLORE_TWO_PI;
            variable.m_bPeriodic = true;
        }
    }
    return variable;
}

bool ParseExploreVariable(std::string_view text, CExploreVariable& variable, std::string& error) {
    const size_t equals = text.find('=');
    if (!ParseVariableName(text.substr(0, equals), variable, error))
        return false;
    if (equals == std::string_view::npos)
        return true;
    const std::string context = std::string(text);
    const std::vector<std::string_view> bounds = SplitColons(text.substr(equals + 1));
    if (bounds.size() != 2) {
        error = context + Tr(": ожидается ИМЯ=НИЖНЯЯ:ВЕРХНЯЯ граница");
        return false;
    }
    if (!ParseBound(context, bounds[0], variable, variable.m_dLow, error) ||
        !ParseBound(context, bounds[1], variable, variable.m_dHigh, error))
        return false;
    if (variable.m_dLow > variable.m_dHigh) {
        error = context + Tr(": нижняя граница больше верхней");
        return false;
    }
    variable.m_bPeriodic = IsPhaseKind(variable.m_nKind) &&
                           std::abs(variable.m_dHigh - variable.m_dLow - EXPLORE_TWO_PI) <= 1e-9;
    return true;
}

void SetExploreVariable(CCalcParams& params, const CExploreVariable& variable, double dValue) {
    if (!IsSettingKind(variable.m_nKind))
        *RealField(params, kVariableFields[variable.m_nKind], variable.m_nColumn) = dValue;
}

double GetExploreVariable(const CCalcParams& params, const CExploreVariable& variable) {
    if (IsSettingKind(variable.m_nKind))
        return std::numeric_limits<double>::quiet_NaN();
    return *RealField(params, kVariableFields[variable.m_nKind], variable.m_nColumn);
}

void SetExploreVariable(CCalcInput& input, const CExploreVariable& variable, double dValue) {
    if (IsSettingKind(variable.m_nKind))
        SettingOf(variable.m_nKind).m_pfnSet(input.m_settings, dValue);
    else
        SetExploreVariable(input.m_params, variable, dValue);
}

double GetExploreVariable(const CCalcInput& input, const CExploreVariable& variable) {
    if (IsSettingKind(variable.m_nKind))
        return SettingOf(variable.m_nKind).m_pfnGet(input.m_settings);
    return GetExploreVariable(input.m_params, variable);
}

std::string ObjectiveName(const CObjective& objective) {
    if (objective.m_nQuantity == OBJECTIVE_EFFICIENCY)
        return "efficiency";
    const std::string quantity = objective.m_nQuantity == OBJECTIVE_OUTPUT
                                     ? std::string("output")
                                     : "i" + std::to_string(objective.m_nHarmonic);
    return quantity + (objective.m_bMax ? "-max" : "-end");
}

bool ParseObjective(std::string_view text, CObjective& objective, std::string& error) {
    const std::string_view trimmed = Trim(text);
    const size_t dash = trimmed.rfind('-');
    const std::string_view quantity = trimmed.substr(0, dash);
    const std::string_view where =
        dash == std::string_view::npos ? std::string_view() : trimmed.substr(dash + 1);
    CObjective parsed;
    if (trimmed == "efficiency") {
        parsed.m_nQuantity = OBJECTIVE_EFFICIENCY;
        objective = parsed;
        return true;
    }
    bool bValid = where == "max" || where == "end";
    parsed.m_bMax = where == "max";
    if (bValid && quantity == "output") {
        parsed.m_nQuantity = OBJECTIVE_OUTPUT;
    } else if (bValid && quantity.size() >= 2 && quantity[0] == 'i' &&
               quantity.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
        int32_t nHarmonic = 0;
        bValid = ParseInt(quantity.substr(1), &nHarmonic) && nHarmonic >= 1 && nHarmonic <= 20;
        parsed.m_nQuantity = OBJECTIVE_HARMONIC;
        parsed.m_nHarmonic = nHarmonic;
    } else {
        bValid = false;
    }
    if (!bValid) {
        error = Tr("неизвестная целевая функция \"") + std::string(trimmed) +
                Tr("\": ожидается iN-end, iN-max (N = 1 … 20), output-end, output-max или "
                "efficiency");
        return false;
    }
    objective = parsed;
    return true;
}

CEvaluation EvaluateResults(const CCalcParams& params, const CCalcResults& results,
                            const CObjective& objective) {
    CEvaluation evaluation;
    const int32_t nHarmonics = params.m_nHarmonics;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    evaluation.m_adMaxHarmonic.assign(size_t(nHarmonics), nan);
    if (results.m_bOutOfMemory || results.m_nRows <= 0 || !results.m_pfZ)
        return evaluation;
    // A particle that the output gap stops or turns back makes the set
    // infeasible as one that stops in a drift does.
    evaluation.m_bFeasible = results.m_nFirstBadRow < 0 &&
                             !(results.m_bOutputGap && (results.m_nOutputStopped > 0 ||
                                                        !std::isfinite(results.m_dEfficiency)));

    // The rows of the last drift tube.
    const int32_t nLast = results.m_nRows - 1;
    const int32_t nFirst = nLast - params.m_nPoints + 1;
    auto value = [&](int32_t row) -> float {
        return objective.m_nQuantity == OBJECTIVE_OUTPUT
                   ? results.m_pfOutputFactor[row]
                   : results.m_ppfHarmonic[row][objective.m_nHarmonic - 1];
    };
    for (int32_t row = nFirst; row <= nLast; ++row) {
        for (int32_t n = 0; n < nHarmonics; ++n) {
            const double a = results.m_ppfHarmonic[row][n];
            double& largest = evaluation.m_adMaxHarmonic[size_t(n)];
            if (!std::isnan(a) && (std::isnan(largest) || a > largest))
                largest = a;
        }
        const double output = results.m_pfOutputFactor[row];
        if (!std::isnan(output) &&
            (std::isnan(evaluation.m_dMaxOutput) || output > evaluation.m_dMaxOutput))
            evaluation.m_dMaxOutput = output;
    }
    if (!evaluation.m_bFeasible)
        return evaluation;
    if (objective.m_nQuantity == OBJECTIVE_EFFICIENCY) {
        evaluation.m_dFigure = results.m_bOutputGap ? results.m_dEfficiency
                                                    : std::numeric_limits<double>::quiet_NaN();
        evaluation.m_dZ = results.m_pfZ[nLast];
        evaluation.m_bFeasible = results.m_bOutputGap;
    } else if (objective.m_bMax) {
        int32_t nBest = nFirst;
        for (int32_t row = nFirst + 1; row <= nLast; ++row) {
            if (value(row) > value(nBest))
                nBest = row;
        }
        evaluation.m_dFigure = value(nBest);
        evaluation.m_dZ = results.m_pfZ[nBest];
    } else {
        evaluation.m_dFigure = value(nLast);
        evaluation.m_dZ = results.m_pfZ[nLast];
    }
    return evaluation;
}

bool CheckExploreProblem(const CExploreProblem& problem, std::string& error) {
    CLimitViolation violation{};
    if (!CheckParamLimits(problem.m_base, &violation)) {
        error = DescribeViolationRu(violation);
        return false;
    }
    const int32_t nTubes = problem.m_base.m_nResonators - 1;
    for (size_t i = 0; i < problem.m_variables.size(); ++i) {
        const CExploreVariable& variable = problem.m_variables[i];
        const std::string name = ExploreVariableName(variable);
        if (variable.m_nColumn >= nTubes) {
            error = name + FormatPrintf(TrN(": у набора %d труба дрейфа (резонаторов %d)",
                                            ": у набора %d трубы дрейфа (резонаторов %d)",
                                            ": у набора %d труб дрейфа (резонаторов %d)", nTubes),
                                        int(nTubes), int(nTubes + 1));
            return false;
        }
        if (!(variable.m_dLow <= variable.m_dHigh) || !std::isfinite(variable.m_dLow) ||
            !std::isfinite(variable.m_dHigh)) {
            error = name + Tr(": границы должны быть конечными числами, нижняя не больше верхней");
            return false;
        }
        // The optimiser and the grid work with the span; one beyond the range
        // of doubles would make every value tried infinite.
        if (!std::isfinite(variable.m_dHigh - variable.m_dLow)) {
            error = name + Tr(": границы ") +
                    FormatPrintf("%.15g:%.15g", variable.m_dLow, variable.m_dHigh) +
                    Tr(" слишком далеки: их разность вне диапазона чисел double");
            return false;
        }
        double dMin = 0.0, dMax = 0.0;
        if (FieldLimits(variable.m_nKind, dMin, dMax) &&
            (variable.m_dLow < dMin || variable.m_dHigh > dMax)) {
            error = name + Tr(": границы ") +
                    FormatPrintf("%.15g:%.15g", variable.m_dLow, variable.m_dHigh) +
                    Tr(" вне диапазона [") + FormatPrintf("%.15g..%.15g", dMin, dMax) + "]";
            return false;
        }
        if (IsSettingKind(variable.m_nKind) && !problem.m_settings.m_bOutputGap) {
            error = name + Tr(": переменная выходного зазора без него (--output-gap on)");
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (problem.m_variables[j].m_nKind == variable.m_nKind &&
                problem.m_variables[j].m_nColumn == variable.m_nColumn) {
                error = name + Tr(": переменная задана дважды");
                return false;
            }
        }
    }
    const CObjective& objective = problem.m_objective;
    if (objective.m_nQuantity == OBJECTIVE_EFFICIENCY && !problem.m_settings.m_bOutputGap) {
        error = Tr("efficiency: КПД считается только с выходным зазором (--output-gap on)");
        return false;
    }
    if (objective.m_nQuantity == OBJECTIVE_HARMONIC &&
        objective.m_nHarmonic > problem.m_base.m_nHarmonics) {
        error = ObjectiveName(objective) + Tr(": набор рассчитывает гармоники 1 … ") +
                std::to_string(problem.m_base.m_nHarmonics) + " (--harmonics)";
        return false;
    }
    return true;
}

CCalcParams ApplyExploreValues(const CExploreProblem& problem, const std::vector<double>& values) {
    CCalcParams params = problem.m_base;
    for (size_t i = 0; i < problem.m_variables.size() && i < values.size(); ++i)
        SetExploreVariable(params, problem.m_variables[i], values[i]);
    return params;
}

CCalcInput ApplyExploreInput(const CExploreProblem& problem, const std::vector<double>& values) {
    CCalcInput input{problem.m_base, problem.m_settings};
    for (size_t i = 0; i < problem.m_variables.size() && i < values.size(); ++i)
        SetExploreVariable(input, problem.m_variables[i], values[i]);
    return input;
}

bool ParseSweepAxis(std::string_view text, CSweepAxis& axis, std::string& error) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        error = std::string(text) + Tr(": ожидается ИМЯ=НАЧАЛО:КОНЕЦ:ЧИСЛО, например length 1=2:20:37");
        return false;
    }
    CSweepAxis parsed;
    if (!ParseVariableName(text.substr(0, equals), parsed.m_variable, error))
        return false;
    const std::string context = std::string(text);
    const std::vector<std::string_view> pieces = SplitColons(text.substr(equals + 1));
    if (pieces.size() != 3) {
        error = context + Tr(": ожидается ИМЯ=НАЧАЛО:КОНЕЦ:ЧИСЛО, например length 1=2:20:37");
        return false;
    }
    if (!ParseBound(context, pieces[0], parsed.m_variable, parsed.m_dStart, error) ||
        !ParseBound(context, pieces[1], parsed.m_variable, parsed.m_dStop, error))
        return false;
    int32_t nCount = 0;
    if (!ParseStrictInt(pieces[2], &nCount) || nCount < 0) {
        error = context + Tr(": число точек должно быть целым от 1 до 2147483647");
        return false;
    }
    if (nCount == 0) {
        error = context + Tr(": пустая сетка (число точек 0)");
        return false;
    }
    parsed.m_nCount = nCount;
    parsed.m_variable.m_dLow = std::min(parsed.m_dStart, parsed.m_dStop);
    parsed.m_variable.m_dHigh = std::max(parsed.m_dStart, parsed.m_dStop);
    parsed.m_variable.m_bPeriodic = false;
    axis = parsed;
    return true;
}

std::string SweepTableHeader(const CExploreProblem& problem) {
    std::string line;
    for (const CExploreVariable& variable : problem.m_variables)
        line += ExploreVariableName(variable) + ",";
    line += ObjectiveName(problem.m_objective);
    if (problem.m_objective.m_bMax)
        line += ",z";
    for (int32_t n = 1; n <= problem.m_base.m_nHarmonics; ++n)
        line += ",max I" + std::to_string(n);
    line += ",max output,feasible\n";
    return line;
}

std::string SweepTableRow(const CExploreProblem& problem, const CEvaluation& evaluation) {
    std::string line;
    for (size_t i = 0; i < problem.m_variables.size(); ++i) {
        line += FormatDouble(i < evaluation.m_adValues.size() ? evaluation.m_adValues[i]
                                                              : std::nan(""));
        line += ',';
    }
    line += FormatFigure(evaluation.m_dFigure);
    if (problem.m_objective.m_bMax)
        line += "," + FormatFigure(evaluation.m_dZ);
    for (int32_t n = 0; n < problem.m_base.m_nHarmonics; ++n) {
        line += ',';
        line += FormatFigure(size_t(n) < evaluation.m_adMaxHarmonic.size()
                                 ? evaluation.m_adMaxHarmonic[size_t(n)]
                                 : std::nan(""));
    }
    line += "," + FormatFigure(evaluation.m_dMaxOutput);
    line += evaluation.m_bFeasible ? ",1\n" : ",0\n";
    return line;
}

std::string HistoryTableHeader(const CExploreProblem& problem) {
    return "evaluation,stage," + SweepTableHeader(problem);
}

std::string HistoryTableRow(const CExploreProblem& problem, int64_t nIndex,
                            const CEvaluation& evaluation) {
    return std::to_string(nIndex) + (evaluation.m_nStage == 0 ? ",global," : ",local,") +
           SweepTableRow(problem, evaluation);
}
