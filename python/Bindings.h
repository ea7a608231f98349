#pragma once
// The parts of the native module klystron._core, each binding one library,
// and what they share.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "model/CalcOptions.h"
#include "model/CalcParams.h"

namespace klystron_python {

namespace py = pybind11;

// klystron.Params: the parameter set and the model setting a parameter file
// keeps beside it.
struct CPyParams {
    CCalcParams m_set{};
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;
};

// klystron.Params and klystron.LimitError.
void BindParams(py::module_& module);
// klystron.run and klystron.Results.
void BindRun(py::module_& module);
// klystron.render.
void BindRender(py::module_& module);
// klystron.sweep's local half, klystron.optimise and their records.
void BindExplore(py::module_& module);

// Raises klystron.LimitError (a ValueError) when the set is outside the
// limits, with the program's message after prefix, and the field's Python
// name, tube, value and range as attributes.
void CheckLimits(const CCalcParams& params, const std::string& prefix = {});
[[noreturn]] void RaiseLimitError(const CLimitViolation& violation, const std::string& prefix);

// "period" and "train"; None (an empty optional) is the set's own model.
SpaceChargeModel ParseSpaceCharge(const std::optional<std::string>& name,
                                  SpaceChargeModel nDefault);
const char* SpaceChargeName(SpaceChargeModel model);
// None: 0, the model's choice; else 1 … MAX_CALC_THREADS (ValueError otherwise).
int32_t ParseThreads(const std::optional<int64_t>& threads);

}  // namespace klystron_python
