// libFuzzer target: arbitrary text as the sweep and optimiser inputs of the
// batch program (the first byte chooses which): a grid axis
// ("NAME=START:STOP:COUNT"), a free variable ("NAME[=LOW:HIGH]"), a list of
// sets as CSV.  What a parser takes must hold what its header promises: an
// axis has at least one value, starts exactly at its start (and, with two or
// more, ends exactly at its stop) and every value it gives is within the
// limits; a variable has finite bounds, low first; every
// set of a list has one finite value per variable.  A refusal says why.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "explore/Sweep.h"
#include "explore/Variables.h"

namespace {

// A problem whose every tube is in use, so that any tube variable applies.
CExploreProblem ProblemFor(std::vector<CExploreVariable> variables) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = MAX_DRIFT_TUBES + 1;
    problem.m_variables = std::move(variables);
    problem.m_objective.m_nQuantity = OBJECTIVE_HARMONIC;
    problem.m_objective.m_nHarmonic = 1;
    problem.m_objective.m_bMax = true;
    return problem;
}

void FuzzAxis(std::string_view text) {
    CSweepAxis axis;
    std::string error;
    if (!ParseSweepAxis(text, axis, error)) {
        if (error.empty())
            std::abort();
        return;
    }
    if (axis.m_nCount < 1 || !std::isfinite(axis.m_dStart) || !std::isfinite(axis.m_dStop))
        std::abort();
    CSweepSets sets;
    sets.m_axes.push_back(axis);
    // An axis of one value holds its start alone.
    if (SweepSetValues(sets, 0)[0] != axis.m_dStart ||
        (axis.m_nCount > 1 && SweepSetValues(sets, axis.m_nCount - 1)[0] != axis.m_dStop))
        std::abort();
    // Checking every value of a long axis takes long; a short one is checked whole.
    if (axis.m_nCount <= 100000) {
        const CExploreProblem problem = ProblemFor(SweepVariables(sets));
        if (CheckExploreProblem(problem, error) && !CheckSweep(problem, sets, true, error))
            std::abort();  // an axis the parser took holds a value outside the limits
    }
}

void FuzzVariable(std::string_view text) {
    CExploreVariable variable;
    std::string error;
    if (!ParseExploreVariable(text, variable, error)) {
        if (error.empty())
            std::abort();
        return;
    }
    if (!std::isfinite(variable.m_dLow) || !std::isfinite(variable.m_dHigh) ||
        !(variable.m_dLow <= variable.m_dHigh))
        std::abort();
    (void)CheckExploreProblem(ProblemFor({variable}), error);
    (void)ExploreVariableName(variable);
}

void FuzzSets(std::string_view text) {
    std::vector<CExploreVariable> variables;
    std::vector<std::vector<double>> list;
    std::string error;
    if (!ParseSweepSetsCsv(text, variables, list, error)) {
        if (error.empty())
            std::abort();
        return;
    }
    for (const std::vector<double>& set : list) {
        if (set.size() != variables.size())
            std::abort();
        for (const double value : set) {
            if (!std::isfinite(value))
                std::abort();
        }
    }
    CSweepSets sets;
    sets.m_list = list;
    (void)CheckSweep(ProblemFor(variables), sets, true, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            FuzzAxis(text);
            break;
        case 1:
            FuzzVariable(text);
            break;
        default:
            FuzzSets(text);
            break;
    }
    return 0;
}
