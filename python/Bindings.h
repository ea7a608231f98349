#pragma once
// The parts of the native module klystron._core, each binding one library.

#include <pybind11/pybind11.h>

#include "model/CalcParams.h"

namespace klystron_python {

namespace py = pybind11;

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

}  // namespace klystron_python
