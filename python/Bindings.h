#pragma once
// The parts of the native module klystron._core, each binding one library,
// and what they share.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "model/CalcOptions.h"
#include "model/CalcParams.h"
#include "model/ModelSettings.h"

namespace klystron_python {

namespace py = pybind11;

// klystron.Params: the parameter set with the model settings a parameter
// file keeps beside it.
using CPyParams = CCalcInput;

// klystron.Params and klystron.LimitError.
void BindParams(py::module_& module);
// klystron.run and klystron.Results.
void BindRun(py::module_& module);
// klystron.Tube's native half (_tube_*).
void BindTube(py::module_& module);
// klystron.render.
void BindRender(py::module_& module);
// klystron.sweep's local half, klystron.optimise and their records.
void BindExplore(py::module_& module);

// Raises klystron.LimitError (a ValueError) when the set is outside the
// limits, with the program's message after prefix, and the field's Python
// name, tube, value and range as attributes.
void CheckLimits(const CCalcParams& params, const std::string& prefix = {});
[[noreturn]] void RaiseLimitError(const CLimitViolation& violation, const std::string& prefix);

// A model setting (model/ModelSettings.h) as Python sees it: the name of a
// choice ('train'), a bool, a float.
py::object SettingValue(const CModelSettingField& field, const CModelSettings& settings);
// Sets it from such a value; TypeError or ValueError naming the setting and
// what it takes.
void SetSetting(const CModelSettingField& field, CModelSettings& settings, py::handle value);
// The set with the settings given as keywords of `function` changed (None
// keeps the set's own); TypeError for a keyword that is no setting.
CPyParams WithSettings(const CPyParams& params, const py::kwargs& settings, const char* function);
// None: 0, the model's choice; else 1 … MAX_CALC_THREADS (ValueError otherwise).
int32_t ParseThreads(const std::optional<int64_t>& threads);

}  // namespace klystron_python
