// klystron.sweep's local half and klystron.optimise over the exploration
// module.

#include <pybind11/pybind11.h>

#include "Bindings.h"

namespace klystron_python {

void BindExplore(py::module_& module) {
    (void)module;
}

}  // namespace klystron_python
