// The native half of the package klystron.

#include <pybind11/pybind11.h>

#include "Bindings.h"

PYBIND11_MODULE(_core, module) {
    module.doc() =
        "The calculation, the parameter file and the renderer of the klystron bunching "
        "calculator (the package klystron re-exports them).";
    // The project's version, as klystron-batch --version prints it.
    module.attr("__version__") = KLYSTRON_VERSION;
    klystron_python::BindParams(module);
    klystron_python::BindRun(module);
    klystron_python::BindRender(module);
    klystron_python::BindTube(module);
    klystron_python::BindExplore(module);
}
