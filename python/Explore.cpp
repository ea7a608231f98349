// The exploration module from Python: the sets of a sweep and a run of any
// range of them (the package klystron assembles whole sweeps from ranges, on
// local threads or on a Dask cluster), and optimisation.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Bindings.h"
#include "Watch.h"
#include "explore/Optimise.h"
#include "explore/Sweep.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"

namespace klystron_python {
namespace {

using Axis = std::tuple<std::string, double, double, int64_t>;  // name, start, stop, count

// The shortest text that reads back to the same double, as the exploration
// module's parser takes it (a zero without its sign).
std::string NumberText(double value) {
    if (value == 0.0)
        value = 0.0;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// The exploration module's messages name the batch program's options; here
// they are the keywords of sweep() and the fields of Params.
[[noreturn]] void RaiseProblemError(std::string error) {
    for (const auto& [option, keyword] :
         {std::pair<std::string_view, std::string_view>{"--force", "force=True"},
          {"(--harmonics)", "(Params.harmonics)"}}) {
        const size_t at = error.find(option);
        if (at != std::string::npos)
            error.replace(at, option.size(), keyword);
    }
    throw py::value_error(error);
}

CObjective ParseObjectiveOrRaise(const std::string& name) {
    CObjective objective;
    std::string error;
    if (!ParseObjective(name, objective, error))
        throw py::value_error(error);
    return objective;
}

struct CSweepPlan {
    CExploreProblem m_problem;
    CSweepSets m_sets;
};

// The problem and the grid, or the list of sets (setsCsv: the text of a
// --sets file), checked as the batch program checks them.
CSweepPlan PlanSweepOrRaise(const CCalcParams& params, const std::vector<Axis>& axes,
                            const std::optional<std::string>& setsCsv,
                            const std::string& objective, bool bForce) {
    CSweepPlan plan;
    std::string error;
    if (setsCsv) {
        if (!axes.empty())
            throw py::value_error(Tr("задайте vary или sets, но не оба"));
        std::vector<CExploreVariable> variables;
        if (!ParseSweepSetsCsv(*setsCsv, variables, plan.m_sets.m_list, error))
            throw py::value_error("sets: " + error);
        if (variables.empty())
            throw py::value_error(Tr("sets должен называть хотя бы одну переменную"));
        plan.m_problem.m_variables = variables;
    }
    for (const auto& [name, start, stop, count] : axes) {
        const std::string text =
            name + "=" + NumberText(start) + ":" + NumberText(stop) + ":" + std::to_string(count);
        CSweepAxis axis;
        if (count > INT32_MAX)
            throw py::value_error(FormatPrintf(Tr("%s: не больше %d значений"), text.c_str(), INT32_MAX));
        if (!ParseSweepAxis(text, axis, error))
            throw py::value_error(error);
        plan.m_sets.m_axes.push_back(axis);
    }
    if (!setsCsv && (plan.m_sets.m_axes.empty() || plan.m_sets.m_axes.size() > 3))
        throw py::value_error(Tr("vary должен называть от одной до трех переменных"));
    plan.m_problem.m_base = params;
    if (!setsCsv)
        plan.m_problem.m_variables = SweepVariables(plan.m_sets);
    plan.m_problem.m_objective = ParseObjectiveOrRaise(objective);
    CheckLimits(params);
    if (!CheckExploreProblem(plan.m_problem, error) ||
        !CheckSweep(plan.m_problem, plan.m_sets, bForce, error))
        RaiseProblemError(error);
    return plan;
}

py::tuple VariableNames(const CExploreProblem& problem) {
    py::tuple names(problem.m_variables.size());
    for (size_t i = 0; i < problem.m_variables.size(); ++i)
        names[i] = ExploreVariableName(problem.m_variables[i]);
    return names;
}

// What the package's Sweep needs to know before anything runs.
// The columns of the batch program's table (a header line, without its end).
py::list TableColumns(const std::string& header) {
    py::list columns;
    std::string_view text(header);
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    while (true) {
        const size_t comma = text.find(',');
        columns.append(std::string(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return columns;
}

py::dict SweepPlan(const CPyParams& params, const std::vector<Axis>& axes,
                   const std::string& objective, bool bForce,
                   const std::optional<std::string>& setsCsv) {
    const CSweepPlan plan = PlanSweepOrRaise(params.m_params, axes, setsCsv, objective, bForce);
    const bool bList = plan.m_sets.m_axes.empty();
    py::tuple shape(bList ? 1 : plan.m_sets.m_axes.size());
    if (bList)
        shape[0] = SweepSetCount(plan.m_sets);
    for (size_t i = 0; i < plan.m_sets.m_axes.size(); ++i)
        shape[i] = plan.m_sets.m_axes[i].m_nCount;
    py::dict result;
    result["grid"] = !bList;
    result["columns"] = TableColumns(SweepTableHeader(plan.m_problem));
    result["names"] = VariableNames(plan.m_problem);
    result["shape"] = shape;
    result["count"] = SweepSetCount(plan.m_sets);
    result["objective"] = ObjectiveName(plan.m_problem.m_objective);
    return result;
}

template <typename T>
py::array_t<T> ArrayOf(const std::vector<T>& values, int64_t nRows, int64_t nColumns) {
    py::array_t<T> array = nColumns < 0 ? py::array_t<T>(nRows) : py::array_t<T>({nRows, nColumns});
    if (!values.empty())
        std::memcpy(array.mutable_data(), values.data(), sizeof(T) * values.size());
    return array;
}

[[noreturn]] void RaiseOutOfMemory() {
    PyErr_SetString(PyExc_MemoryError, Tr("Недостаточно памяти для расчета: результаты не получены"));
    throw py::error_already_set();
}

// Runs sets first … first + count − 1 of the grid and returns their figures.
// Each set is run exactly as in a sweep of the whole grid, so ranges run
// anywhere assemble into the same sweep.
py::dict SweepRange(const CPyParams& full, const std::vector<Axis>& axes,
                    const std::string& objective, int64_t nFirst, std::optional<int64_t> count,
                    const std::optional<int64_t>& threads, bool bForce,
                    const py::object& progress, const std::optional<std::string>& setsCsv,
                    const py::object& stop) {
    const CCalcParams& params = full.m_params;
    CSweepPlan plan = PlanSweepOrRaise(params, axes, setsCsv, objective, bForce);
    plan.m_problem.m_settings = full.m_settings;
    const int64_t nAll = SweepSetCount(plan.m_sets);
    const int64_t nCount = count.value_or(nAll - nFirst);
    if (nFirst < 0 || nCount < 0 || nFirst > nAll || nCount > nAll - nFirst)
        throw py::value_error(FormatPrintf(Tr("диапазон наборов выходит за пределы %lld наборов перебора"), static_cast<long long>(nAll)));
    CExploreOptions options;
    options.m_nThreads = ParseThreads(threads);
    std::atomic<bool> bCancel{false};
    options.m_pbCancel = &bCancel;

    CSweepSets sets;
    if (nFirst == 0 && nCount == nAll) {
        sets = plan.m_sets;
    } else {
        for (int64_t i = 0; i < nCount; ++i)
            sets.m_list.push_back(SweepSetValues(plan.m_sets, nFirst + i));
    }
    const int64_t nVariables = static_cast<int64_t>(plan.m_problem.m_variables.size());
    const int64_t nHarmonics = params.m_nHarmonics;
    std::vector<double> values(size_t(nCount * nVariables));
    std::vector<double> figure(size_t(nCount), NAN), z(size_t(nCount), NAN);
    std::vector<double> maxHarmonic(size_t(nCount * nHarmonics), NAN),
        maxOutput(size_t(nCount), NAN);
    std::vector<uint8_t> feasible(size_t(nCount), 0);
    std::atomic<int64_t> nDone{0};
    CSweepSummary summary;
    const auto store = [&](int64_t nIndex, const CEvaluation& evaluation) {
        for (int64_t v = 0; v < nVariables && v < int64_t(evaluation.m_adValues.size()); ++v)
            values[size_t(nIndex * nVariables + v)] = evaluation.m_adValues[size_t(v)];
        figure[size_t(nIndex)] = evaluation.m_dFigure;
        z[size_t(nIndex)] = evaluation.m_dZ;
        feasible[size_t(nIndex)] = evaluation.m_bFeasible;
        for (int64_t h = 0; h < nHarmonics && h < int64_t(evaluation.m_adMaxHarmonic.size()); ++h)
            maxHarmonic[size_t(nIndex * nHarmonics + h)] = evaluation.m_adMaxHarmonic[size_t(h)];
        maxOutput[size_t(nIndex)] = evaluation.m_dMaxOutput;
        nDone.store(nIndex + 1, std::memory_order_relaxed);
        return true;
    };
    CProgressReporter reporter(progress);
    // stop() is asked at every wake; its exception cancels the sweep.
    const auto report = [&] {
        if (!stop.is_none())
            stop();
        reporter.Report(nDone.load(std::memory_order_relaxed), nCount);
    };
    RunWatched([&] { summary = RunSweep(plan.m_problem, sets, options, store, {}); }, bCancel,
               report);
    if (summary.m_nOutcome == EXPLORE_OUT_OF_MEMORY)
        RaiseOutOfMemory();
    if (summary.m_nOutcome != EXPLORE_COMPLETE)
        throw std::runtime_error(Tr("перебор прерван"));
    report();

    py::dict result;
    result["first"] = nFirst;
    result["values"] = ArrayOf(values, nCount, nVariables);
    result["figure"] = ArrayOf(figure, nCount, -1);
    result["z_at"] = ArrayOf(z, nCount, -1);
    result["feasible"] = ArrayOf(feasible, nCount, -1).attr("astype")("bool");
    result["max_harmonics"] = ArrayOf(maxHarmonic, nCount, nHarmonics);
    result["max_output"] = ArrayOf(maxOutput, nCount, -1);
    return result;
}

CExploreVariable OptimiseVariable(const std::string& name, const py::handle& bounds) {
    std::string text = name;
    if (!bounds.is_none()) {
        std::pair<double, double> pair;
        try {
            pair = bounds.cast<std::pair<double, double>>();
        } catch (const py::cast_error&) {
            throw py::value_error(FormatPrintf(Tr("%s: ожидается (low, high) или None, а не %s"), name.c_str(),
                                               std::string(py::repr(bounds)).c_str()));
        }
        text += "=" + NumberText(pair.first) + ":" + NumberText(pair.second);
    }
    CExploreVariable variable;
    std::string error;
    if (!ParseExploreVariable(text, variable, error))
        throw py::value_error(error);
    return variable;
}

py::dict Optimise(const CPyParams& full, const py::dict& vary, const std::string& objective,
                  const std::string& algorithm, int64_t nEvaluations, uint64_t nSeed,
                  double dTolerance, const std::optional<int64_t>& threads,
                  const py::object& progress) {
    const CCalcParams& params = full.m_params;
    CExploreProblem problem;
    problem.m_base = params;
    problem.m_settings = full.m_settings;
    for (const auto& [key, bounds] : vary)
        problem.m_variables.push_back(OptimiseVariable(py::str(key), bounds));
    if (problem.m_variables.empty())
        throw py::value_error(Tr("vary должен называть хотя бы одну переменную"));
    problem.m_objective = ParseObjectiveOrRaise(objective);
    CheckLimits(params);
    std::string error;
    if (!CheckExploreProblem(problem, error))
        RaiseProblemError(error);
    COptimiseSettings settings;
    if (!ParseAlgorithm(algorithm, settings, error))
        throw py::value_error(error);
    if (nEvaluations < 1)
        throw py::value_error(Tr("evaluations должно быть не меньше 1"));
    if (!(dTolerance >= 0.0))
        throw py::value_error(Tr("tolerance должно быть числом ≥ 0"));
    settings.m_nEvaluations = nEvaluations;
    settings.m_nSeed = nSeed;
    settings.m_dTolerance = dTolerance;
    CExploreOptions options;
    options.m_nThreads = ParseThreads(threads);
    std::atomic<bool> bCancel{false};
    options.m_pbCancel = &bCancel;

    std::atomic<int64_t> nDone{0};
    CProgressReporter reporter(progress);
    const auto report = [&] {
        reporter.Report(nDone.load(std::memory_order_relaxed), nEvaluations);
    };
    COptimiseResult result;
    RunWatched(
        [&] {
            result = RunOptimisation(problem, settings, options,
                                     [&](int64_t n, int64_t, const CEvaluation&, double) {
                                         nDone.store(n, std::memory_order_relaxed);
                                     });
        },
        bCancel, report);
    if (result.m_nOutcome == EXPLORE_OUT_OF_MEMORY)
        RaiseOutOfMemory();
    if (result.m_nOutcome != EXPLORE_COMPLETE)
        throw std::runtime_error(Tr("оптимизация прервана"));
    report();

    const int64_t nHistory = static_cast<int64_t>(result.m_history.size());
    const int64_t nVariables = static_cast<int64_t>(problem.m_variables.size());
    std::vector<double> values(size_t(nHistory * nVariables)), figure, z;
    std::vector<uint8_t> feasible;
    std::vector<int32_t> stage;
    const int64_t nHarmonics = params.m_nHarmonics;
    std::vector<double> maxHarmonic(size_t(nHistory * nHarmonics), NAN), maxOutput;
    for (int64_t i = 0; i < nHistory; ++i) {
        const CEvaluation& e = result.m_history[size_t(i)];
        for (int64_t h = 0; h < nHarmonics && h < int64_t(e.m_adMaxHarmonic.size()); ++h)
            maxHarmonic[size_t(i * nHarmonics + h)] = e.m_adMaxHarmonic[size_t(h)];
        maxOutput.push_back(e.m_dMaxOutput);
        for (int64_t v = 0; v < nVariables && v < int64_t(e.m_adValues.size()); ++v)
            values[size_t(i * nVariables + v)] = e.m_adValues[size_t(v)];
        figure.push_back(e.m_dFigure);
        z.push_back(e.m_dZ);
        feasible.push_back(e.m_bFeasible);
        stage.push_back(e.m_nStage);
    }
    py::dict history;
    history["values"] = ArrayOf(values, nHistory, nVariables);
    history["figure"] = ArrayOf(figure, nHistory, -1);
    history["z_at"] = ArrayOf(z, nHistory, -1);
    history["feasible"] = ArrayOf(feasible, nHistory, -1).attr("astype")("bool");
    history["stage"] = ArrayOf(stage, nHistory, -1);
    history["max_harmonics"] = ArrayOf(maxHarmonic, nHistory, nHarmonics);
    history["max_output"] = ArrayOf(maxOutput, nHistory, -1);
    py::dict out;
    out["names"] = VariableNames(problem);
    out["objective"] = ObjectiveName(problem.m_objective);
    out["algorithm"] = AlgorithmName(settings);
    out["best"] = result.m_nBest >= 0 ? py::object(py::int_(result.m_nBest)) : py::none();
    out["params"] = CPyParams{result.m_bestInput};
    out["history"] = history;
    out["columns"] = TableColumns(HistoryTableHeader(problem));
    return out;
}

}  // namespace

void BindExplore(py::module_& module) {
    module.def("_sweep_plan", &SweepPlan, py::arg("params"), py::arg("axes"), py::arg("objective"),
               py::arg("force") = false, py::arg("sets") = py::none(),
               "Checks a sweep and returns its variables' names, grid shape and number of sets.");
    module.def("_sweep_range", &SweepRange, py::arg("params"), py::arg("axes"),
               py::arg("objective"), py::arg("first") = 0, py::arg("count") = py::none(),
               py::arg("threads") = py::none(), py::arg("force") = false,
               py::arg("progress") = py::none(),
               py::arg("sets") = py::none(), py::arg("stop") = py::none(),
               "Runs sets first … first + count − 1 of a sweep's grid (the GIL released, Ctrl-C "
               "cancels) and returns their figures as arrays.");
    module.def("_optimise", &Optimise, py::arg("params"), py::arg("vary"), py::arg("objective"),
               py::arg("algorithm"), py::arg("evaluations"), py::arg("seed"), py::arg("tolerance"),
               py::arg("threads"), py::arg("progress"),
               "Optimises the objective over the variables (the GIL released, Ctrl-C cancels).");
    // The optimiser's defaults, the batch program's: the package's optimise takes them.
    const COptimiseSettings defaults;
    py::dict optimiseDefaults;
    optimiseDefaults["algorithm"] = AlgorithmName(defaults);
    optimiseDefaults["evaluations"] = defaults.m_nEvaluations;
    optimiseDefaults["seed"] = defaults.m_nSeed;
    optimiseDefaults["tolerance"] = defaults.m_dTolerance;
    module.attr("_optimise_defaults") = optimiseDefaults;
}

}  // namespace klystron_python
